/*
 * Maps a permission between stored and shown text by exact, case-sensitive comparison, and both
 * directions give a text even for none. Whatever is not recognised falls to the read-only side, so
 * an unknown value neither shows nor yields write access.
 */
#include "services/transformers/SharingUserPermissionTransformer.h"

#include "services/transformers/ValueTransformerRegistry.h"

const SharingUserPermissionTransformer& SharingUserPermissionTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<SharingUserPermissionTransformer>(
        QStringLiteral("SharingUserPermissionTransformer"));
}

QMetaType SharingUserPermissionTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QString>();
}

QVariant SharingUserPermissionTransformer::transformedValue(const QVariant& value) const
{
    if (!isNone(value) && value.toString() == QStringLiteral("write"))
        return QStringLiteral("Read/Write");
    return QStringLiteral("Read Only");
}

QVariant SharingUserPermissionTransformer::reverseTransformedValue(const QVariant& value) const
{
    // Expects the shown text: passing "write" itself gives "read".
    if (!isNone(value) && value.toString() == QStringLiteral("Read/Write"))
        return QStringLiteral("write");
    return QStringLiteral("read");
}
