// Translation of the engine's English texts, keyed by the English text itself: a words table
// ("lang/%c.txt", converted for the disc font's upper-case letters and accent characters) and a
// sentences table ("lang/%c_text.txt"), both read from the engine scripts directory for the text
// language; the recording of untranslated words for the --tr-dump template; and labels from the
// "labels" data table. Texts handed out stay valid until tarn_tr_free (words, across reloads) or
// the next reload (sentences); label results for the next 7 label lookups. Main thread only.
#pragma once

int tarn_tr_load(const char *dir);
const char *tarn_tr(const char *text);
const char *tarn_tr_sentence(const char *text);
const char *tarn_tr_id(const char *id, const char *fallback);
const char *tarn_tr_text(const char *id);
void tarn_tr_record(int on);
int tarn_tr_dump(const char *path);
int tarn_tr_reload(const char *dir);
void tarn_tr_free(void);

const char *tarn_label(const char *key);
const char *tarn_label_raw(const char *key);
