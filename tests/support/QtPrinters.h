#pragma once

#include <ostream>

#include <QString>
#include <QVariant>

// Lets GoogleTest show Qt values in failure messages as text rather than as bytes.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QVariant& value, std::ostream* out)
{
    *out << "QVariant(" << value.metaType().name() << ", \"" << value.toString().toStdString()
         << "\")";
}
