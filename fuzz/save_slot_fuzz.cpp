// Reads arbitrary bytes as a slot's progress file (the record's checks, then the slot's unpacking
// of every version) and as its key-binding file of either form.
#include <cstddef>
#include <cstdint>

#include "frontend/save_record.h"
#include "frontend/slots.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarn_save record;
    tarn_slot slot;
    tarn_slot_reset(&slot);
    if (tarn_save_parse(&record, data, size)) tarn_slot_unpack(&slot, &record);
    tarn_slot_keys_parse(&slot, data, size);
    uint8_t keys[TARN_SLOT_KEY_BYTES];
    tarn_slot_key_bytes(&slot, keys);
    return 0;
}
