// Feeds arbitrary bytes to the BLF reader; see fuzz_capture_check.h for what is checked.
#include "core/capture/BlfFormat.h"
#include "fuzz_capture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    BlfReader reader;
    BlfWriter writer;
    fuzzcheck::roundTrip(reader, writer, bytes);
    return 0;
}
