// The front end's menu source.
#include "game/fe.h"

namespace {

tarn_fe_menu_source_fn source;
void *source_user;

}  // namespace

void tarn_fe_set_menu_source(tarn_fe_menu_source_fn fn, void *user) {
    source = fn;
    source_user = user;
}

tarn_fe_menu_source_fn tarn_fe_menu_source(void **user) {
    if (user) *user = source_user;
    return source;
}
