#!/usr/bin/env bash
# Writes the licence notices the About pane shows into src/platform/core/licenses, from the
# licence texts and Debian copyright files of the packages the application is built from.
# Run it again when a component's package changes; the output is committed. The About pane shows
# the component's name above its notice, so a notice does not repeat it.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out="$top/src/platform/core/licenses"
mkdir -p "$out"
doc=/usr/share/doc
common=/usr/share/common-licenses

# The text of a "License:" paragraph of a Debian copyright file, without its indent.
debian_licence() {
    awk -v name="$2" '
        # The stand-alone paragraph, not a "Files:" paragraph naming the licence.
        !inside && previous == "" && $0 == "License: " name { inside = 1; next }
        inside && /^[^ \t]/ { exit }
        inside { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }
        { previous = $0 }
    ' "$1"
}

{
    printf 'Copyright (C) 2016-2022 The Qt Company Ltd. and other contributors.\n\n'
    printf 'Qt is offered under the GNU Lesser General Public License version 3 or the GNU General Public\n'
    printf 'License version 2; Quirefold uses it under the GNU Lesser General Public License version 3,\n'
    printf 'whose text follows. That licence supplements the GNU General Public License version 3, whose\n'
    printf 'text follows it.\n\n'
    cat "$common/LGPL-3"
    printf '\n\n'
    cat "$common/GPL-3"
} > "$out/qt.txt"

{
    printf 'Copyright (C) 2004-2022 Artifex Software, Inc.\n\n'
    printf 'MuPDF is licensed under the GNU Affero General Public License version 3 or (at your option)\n'
    printf 'any later version, whose text follows.\n\n'
    debian_licence "$doc/libmupdf-dev/copyright" "AGPL-3+"
} > "$out/mupdf.txt"

{
    # The notice at the head of the library's own header.
    awk 'NR > 1 && /^\*\*\*\*\*/ { exit } NR > 1 { sub(/^\*\* ?/, ""); print }' /usr/include/sqlite3.h
} > "$out/sqlite.txt"

{
    printf "Copyright (C) 2020 Jack O'Connor, Samuel Neves and the BLAKE3 contributors.\n\n"
    cat /usr/share/cargo/registry/blake3-*/LICENSE
} > "$out/blake3.txt"

{
    awk '/^Files: \*$/ { inside = 1; next } inside && /^License:/ { exit } inside { sub(/^Copyright: /, ""); sub(/^[ \t]+/, ""); print "Copyright (C) " $0 }' \
        "$doc/libssl3/copyright"
    printf '\nOpenSSL is licensed under the Apache License 2.0, whose text follows.\n\n'
    cat "$common/Apache-2.0"
} > "$out/openssl.txt"

# Trailing blank lines would show as empty space under the notice.
for f in "$out"/*.txt; do
    sed -i -e :a -e '/^\n*$/{$d;N;ba' -e '}' "$f"
done
