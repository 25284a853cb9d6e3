/*
 * Keeps named pointers to transformers in one mutex-guarded map. Lookups and listings first run
 * registerBuiltInTransformers(), whose instance() calls create the transformers not yet in use,
 * and these come back through setValueTransformer() to fill the map. That loop sets the order of
 * calls: registration has to finish before a reader takes the mutex.
 */
#include "services/transformers/ValueTransformerRegistry.h"

#include <map>
#include <mutex>

#include "services/transformers/AllowedToBoolTransformer.h"
#include "services/transformers/BytesExtendedSizeTransformer.h"
#include "services/transformers/BytesSizeTransformer.h"
#include "services/transformers/CountTransformer.h"
#include "services/transformers/DirPathFileURLTransformer.h"
#include "services/transformers/GroupMembersDictionaryTransformer.h"
#include "services/transformers/LastCompletedSyncTransformer.h"
#include "services/transformers/LastModifiedDateTransformer.h"
#include "services/transformers/MetadataKeyTransformer.h"
#include "services/transformers/PublicURLTransformer.h"
#include "services/transformers/SharingAccountBoolTransformer.h"
#include "services/transformers/SharingUserPermissionTransformer.h"
#include "services/transformers/UsingSizeTransformer.h"

namespace {

struct Table
{
    std::mutex mutex;
    std::map<QString, const ValueTransformer*> transformers; // mutex
};

Table& table()
{
    // Never deleted, so lookups still work while static objects are destroyed at exit.
    static Table* const instance = new Table;
    return *instance;
}

} // namespace

void ValueTransformerRegistry::registerBuiltInTransformers()
{
    static std::once_flag once;
    // Concurrent first callers wait here until the whole set is registered.
    std::call_once(once, [] {
        AllowedToBoolTransformer::instance();
        BytesExtendedSizeTransformer::instance();
        BytesSizeTransformer::instance();
        CountTransformer::instance();
        DirPathFileURLTransformer::instance();
        GroupMembersDictionaryTransformer::instance();
        LastCompletedSyncTransformer::instance();
        LastModifiedDateTransformer::instance();
        MetadataKeyTransformer::instance();
        PublicURLTransformer::instance();
        SharingAccountBoolTransformer::instance();
        SharingUserPermissionTransformer::instance();
        UsingSizeTransformer::instance();
    });
}

const ValueTransformer* ValueTransformerRegistry::valueTransformerForName(const QString& name)
{
    // Must come before the lock: registration locks the same mutex, which is not recursive.
    registerBuiltInTransformers();
    Table& registry = table();
    std::lock_guard lock(registry.mutex);
    const auto found = registry.transformers.find(name);
    return found == registry.transformers.end() ? nullptr : found->second;
}

void ValueTransformerRegistry::setValueTransformer(const ValueTransformer* transformer,
                                                   const QString& name)
{
    // registerBuiltInTransformers() must not be called here, because this function also runs
    // inside its call_once, which would then wait on itself.
    Table& registry = table();
    std::lock_guard lock(registry.mutex);
    // A name already present gets the new pointer; the old transformer is not deleted.
    if (transformer)
        registry.transformers[name] = transformer;
    else
        registry.transformers.erase(name);
}

QStringList ValueTransformerRegistry::valueTransformerNames()
{
    registerBuiltInTransformers();
    Table& registry = table();
    std::lock_guard lock(registry.mutex);
    QStringList names;
    // std::map iterates in key order, so the names come out sorted.
    for (const auto& entry : registry.transformers)
        names.append(entry.first);
    return names;
}
