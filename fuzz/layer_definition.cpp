// Layer definition texts, as a file's bytes and as an inline layer path: every
// key read, the data file resolved, a key changed and removed, and both written
// forms made and read back.
#include "kernel/GisLayerDefinition.h"

#include "platform/TextCodec.h"

#include <cstddef>
#include <cstdint>

namespace {

void exercise(TGIS_LayerDefinition d)
{
    (void)d.Section();
    for (const QString& key : d.Keys()) {
        (void)d.Has(key);
        (void)d.Value(key);
    }
    (void)d.Storage();
    (void)d.Dialect();
    (void)d.Layer();
    d.SetBaseFolder(QStringLiteral("/data/base"));
    (void)d.DataFile();
    const QString text = d.ToText();
    const QString inlined = d.ToInline();
    (void)TGIS_LayerDefinition::FromText(text);
    if (TGIS_LayerDefinition::IsInline(inlined))
        (void)TGIS_LayerDefinition::FromInline(inlined);
    d.SetValue(QStringLiteral("Layer"), QStringLiteral("a\nb"));
    d.Remove(QStringLiteral("Storage"));
    (void)d.ToInline();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));

    exercise(TGIS_LayerDefinition::FromText(platform::decodeFileText(bytes)));

    const QString path = QString::fromUtf8(bytes);
    (void)TGIS_LayerDefinition::IsDefinitionPath(path);
    if (TGIS_LayerDefinition::IsInline(path))
        exercise(TGIS_LayerDefinition::FromInline(path));
    return 0;
}
