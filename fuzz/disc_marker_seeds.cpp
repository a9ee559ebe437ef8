// Seeds for the extracted tree's marker: markers of the engine's form for another image and for
// none, one cut short, and an empty one.
#include "writers/seeds.h"

int main(int argc, char **argv) {
    const char *form = "image /tmp/x/small.iso\nsize 43008\nmtime 1767225600.000000000\ndata size 43008\n"
                       "data mtime 1767225600.000000000\n";
    return tw::write_text_seeds(argc, argv, {form, "image \nsize 0\nmtime 0.0\ndata size 0\ndata mtime 0.0\n",
                                             "image /tmp/x/small.iso\nsize 43", ""});
}
