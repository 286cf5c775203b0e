#pragma once

// Internal to this folder: growable lists of engine objects and numbers, in the engine's memory,
// for the walks over a file's object graph. Functions here throw (longjmp) on engine errors:
// call them inside an fz_try.

#include <mupdf/pdf.h>

namespace qf::engine {

// Objects marked during one walk, so that a node listed twice (or in a cycle) is read once.
// Each is kept until the walk unmarks it.
struct Visited {
    pdf_obj** items = nullptr;
    int count = 0;
    int capacity = 0;
};

// 1 when the object was not marked and now is; 0 when it was. Throws when out of memory.
inline int visitOnce(fz_context* ctx, Visited* visited, pdf_obj* obj)
{
    if (pdf_obj_marked(ctx, obj))
        return 0;
    // Room first, so that every marked object is on the list that unmarks it.
    if (visited->count == visited->capacity) {
        const int capacity = visited->capacity ? visited->capacity * 2 : 64;
        visited->items = fz_realloc_array(ctx, visited->items, capacity, pdf_obj*);
        visited->capacity = capacity;
    }
    visited->items[visited->count++] = pdf_keep_obj(ctx, obj);
    pdf_mark_obj(ctx, obj);
    return 1;
}

inline void unmarkAll(fz_context* ctx, Visited* visited)
{
    for (int i = 0; i < visited->count; ++i) {
        pdf_unmark_obj(ctx, visited->items[i]);
        pdf_drop_obj(ctx, visited->items[i]);
    }
    fz_free(ctx, visited->items);
    *visited = Visited{};
}

struct IntArray {
    int* items = nullptr;
    int count = 0;
    int capacity = 0;
};

inline void append(fz_context* ctx, IntArray* array, int value)
{
    if (array->count == array->capacity) {
        const int capacity = array->capacity ? array->capacity * 2 : 64;
        array->items = fz_realloc_array(ctx, array->items, capacity, int);
        array->capacity = capacity;
    }
    array->items[array->count++] = value;
}

struct ObjArray {
    pdf_obj** items = nullptr;
    int count = 0;
    int capacity = 0;
};

inline void append(fz_context* ctx, ObjArray* array, pdf_obj* obj)
{
    if (array->count == array->capacity) {
        const int capacity = array->capacity ? array->capacity * 2 : 16;
        array->items = fz_realloc_array(ctx, array->items, capacity, pdf_obj*);
        array->capacity = capacity;
    }
    array->items[array->count++] = pdf_keep_obj(ctx, obj);
}

inline void freeObjects(fz_context* ctx, ObjArray* array)
{
    for (int i = 0; i < array->count; ++i)
        pdf_drop_obj(ctx, array->items[i]);
    fz_free(ctx, array->items);
    *array = ObjArray{};
}

}  // namespace qf::engine
