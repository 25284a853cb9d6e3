#pragma once

#include <QString>
#include <QStringList>

class ValueTransformer;

// The process-wide table of value transformers by name. Every built-in transformer
// registers itself under its class name when first used; a lookup by name makes sure all
// of them are registered, so a layout may name one no code has touched yet.
class ValueTransformerRegistry
{
public:
    // nullptr when no transformer has that name.
    static const ValueTransformer* valueTransformerForName(const QString& name);
    // Not owned: the transformer must live to the end of the process. nullptr removes.
    static void setValueTransformer(const ValueTransformer* transformer, const QString& name);
    static QStringList valueTransformerNames();

    // The one instance of a transformer class, registered under name on the first call.
    template <typename Transformer>
    static const Transformer& registeredInstance(const QString& name)
    {
        static const Transformer* const instance = [&name] {
            auto* made = new Transformer;
            setValueTransformer(made, name);
            return made;
        }();
        return *instance;
    }

private:
    static void registerBuiltInTransformers();
};
