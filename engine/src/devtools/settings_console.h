// The console's "system" command: the rows of the option page "system" (the graphics and display
// settings) read and changed by name without opening the page. Changes are made on the live
// settings but held, so that "system changes revert" puts the saved values back and "system
// changes apply" keeps the run's values. Also the names the console's completion offers for the
// command. No state of its own. Main thread.
#pragma once
#include <cstddef>

struct tarn_settings;

enum { TARN_SYSTEM_NAME = 48 };

// row and value are the words after "system" (either may be null). 1 when a value changed, 0 for
// a listing, a query or a changes report, -1 for an error; the reply holds the text (lines
// separated by newlines).
int tarn_settings_console(tarn_settings *settings, const char *row, const char *value, char *reply, size_t size);
// Up to count names: without a row the row names, with a row its value names (the current value
// first, then the other choices, then "next" and "prev"). Their number. Changes nothing.
int tarn_settings_console_names(tarn_settings *settings, const char *row, char (*names)[TARN_SYSTEM_NAME], int count);
