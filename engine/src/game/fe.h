// The front end's link to the menus: the one menu source through which every menu list's rows are
// fetched, installed by the content and scripting side after each new runtime script state. This
// is the front end's least form, as far as the menus use it; the front-end state joins it here.
// Main thread only.
#pragma once
#include <cstdint>

struct tarn_menu_row;

// (user, list name, the two menu flag bytes, rows out, capacity, title out of 28 characters) ->
// the row count, -1 when there is no such list.
typedef int (*tarn_fe_menu_source_fn)(void *user, const char *name, const uint8_t *flags, tarn_menu_row *rows,
                                      int capacity, char *title);

void tarn_fe_set_menu_source(tarn_fe_menu_source_fn fn, void *user);
// The installed source (null for none), with its user pointer when one is asked for.
tarn_fe_menu_source_fn tarn_fe_menu_source(void **user);
