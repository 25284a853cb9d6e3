/*
 * Converts between a path text and a QUrl, with none staying none in both directions.
 */
#include "services/transformers/DirPathFileURLTransformer.h"

#include "services/transformers/ValueTransformerRegistry.h"

const DirPathFileURLTransformer& DirPathFileURLTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<DirPathFileURLTransformer>(
        QStringLiteral("DirPathFileURLTransformer"));
}

QMetaType DirPathFileURLTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QUrl>();
}

QVariant DirPathFileURLTransformer::transformedValue(const QVariant& value) const
{
    if (isNone(value)) return {};
    return QUrl::fromLocalFile(value.toString());
}

QVariant DirPathFileURLTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (isNone(value)) return {};
    // Decoding fully undoes the URL's percent-encoding: a folder "/a b" carried as "/a%20b" comes
    // back with its space.
    return value.toUrl().path(QUrl::FullyDecoded);
}
