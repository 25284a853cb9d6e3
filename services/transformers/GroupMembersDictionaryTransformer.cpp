/*
 * Turns a list of names into map keys and reads the keys back; none gives an empty map or list,
 * not none.
 */
#include "services/transformers/GroupMembersDictionaryTransformer.h"

#include <QStringList>

#include "services/transformers/ValueTransformerRegistry.h"

const GroupMembersDictionaryTransformer& GroupMembersDictionaryTransformer::instance()
{
    return ValueTransformerRegistry::registeredInstance<GroupMembersDictionaryTransformer>(
        QStringLiteral("GroupMembersDictionaryTransformer"));
}

QMetaType GroupMembersDictionaryTransformer::transformedValueClass() const
{
    return QMetaType::fromType<QVariantMap>();
}

QVariant GroupMembersDictionaryTransformer::transformedValue(const QVariant& value) const
{
    QVariantMap members;
    if (isNone(value)) return members;
    for (const QString& name : value.toStringList()) {
        if (!name.isEmpty()) members.insert(name, QString(QLatin1String("")));
    }
    return members;
}

QVariant GroupMembersDictionaryTransformer::reverseTransformedValue(const QVariant& value) const
{
    if (isNone(value)) return QStringList();
    // The map holds its keys sorted and once each, so a round trip loses order and duplicates:
    // "b", "a", "b" comes back as "a", "b".
    return QStringList(value.toMap().keys());
}
