// Feeds arbitrary bytes to the pcapng/pcap reader; see fuzz_capture_check.h for what is
// checked.
#include "core/capture/PcapFormat.h"
#include "fuzz_capture_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    PcapngReader reader;
    PcapngWriter writer;
    fuzzcheck::roundTrip(reader, writer, bytes);
    return 0;
}
