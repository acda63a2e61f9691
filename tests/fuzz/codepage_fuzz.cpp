/*
 * Feeds arbitrary bytes to CodePage::fromAnsi and discards the text: only crashes count.
 */
#include "platform/CodePage.h"
#include <QByteArray>
#include <cstdint>
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), int(size));
    (void)CodePage::fromAnsi(bytes);
    return 0;
}
