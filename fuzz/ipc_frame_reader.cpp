// The byte stream a client sends over the socket. The first byte picks how the
// rest is cut into reads, so frames split across reads are covered too.
#include "platform/ipc/IpcFrameReader.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const qsizetype chunk = qsizetype(data[0]) + 1;
    const QByteArrayView bytes(reinterpret_cast<const char*>(data) + 1, qsizetype(size) - 1);

    platform::ipc::IpcFrameReader reader;
    for (qsizetype pos = 0; pos < bytes.size(); pos += chunk) {
        reader.feed(bytes.sliced(pos, std::min(chunk, bytes.size() - pos)));
        while (const std::optional<platform::ipc::IpcFrame> frame = reader.next())
            (void)frame->text.size();
        if (reader.failed()) {
            (void)platform::ipc::nakReason(reader.error());
            if (reader.next())
                __builtin_trap(); // a failed reader stays failed
            break;
        }
    }
    return 0;
}
