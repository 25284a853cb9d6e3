#pragma once

#include "services/transformers/ValueTransformer.h"

// An object's public path as a full link: the public URL prefix of the current account's
// connection settings followed directly by the path. None without a current account, and
// none when the link would not name the prefix's own host.
class PublicURLTransformer : public ValueTransformer
{
public:
    static const PublicURLTransformer& instance();

    // prefix followed by path when that still names the prefix's scheme, host and port, with
    // no user information; empty otherwise. The path comes from the service: "@evil.example/x"
    // after "https://files.example" would name another host.
    static QString linkFor(const QString& prefix, const QString& path);

    QMetaType transformedValueClass() const override;
    QVariant transformedValue(const QVariant& value) const override;
};
