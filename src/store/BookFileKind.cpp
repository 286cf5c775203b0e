/*
 * Sorts a path into one of three kinds by its extension alone: the text is cut from the last path
 * component, lower-cased, compared with "pdf" and then looked up in a set built from the header's
 * list.
 */
#include "store/BookFileKind.h"

namespace qf {

const QSet<QString>& comingSoonExtensions()
{
    static const QSet<QString> extensions = [] {
        QSet<QString> set;
        for (std::string_view ext : kComingSoonExtensionList)
            set.insert(QString::fromLatin1(ext.data(), static_cast<qsizetype>(ext.size())));
        return set;
    }();
    return extensions;
}

QString pathExtension(const QString& path)
{
    QStringView view(path);
    while (view.size() > 1 && view.endsWith(QLatin1Char('/')))
        view.chop(1);  // a folder location may end in "/"
    // Without a slash lastIndexOf gives -1, so the whole path is the name; "a.b/c" has the name
    // "c" and so no extension.
    const qsizetype slash = view.lastIndexOf(QLatin1Char('/'));
    const QStringView name = view.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return {};
    return name.mid(dot + 1).toString();
}

BookFileKind bookFileKind(const QString& path)
{
    // QString::toLower applies the full Unicode mapping without regard to the locale.
    const QString ext = pathExtension(path).toLower();
    if (ext == QLatin1String("pdf"))
        return BookFileKind::supported;
    if (comingSoonExtensions().contains(ext))
        return BookFileKind::comingSoon;
    return BookFileKind::other;
}

}  // namespace qf
