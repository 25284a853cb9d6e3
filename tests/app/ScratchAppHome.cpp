/*
 * Saves four environment variables, points them at folders made beforehand in a temporary
 * directory, and on destruction sets them back or unsets them. The environment belongs to the
 * whole process, so overlapping lifetimes have to end in reverse order.
 */
#include "ScratchAppHome.h"

#include <QDir>
#include <QFile>

namespace {
// An environment value cannot contain a zero byte, so this one-byte marker differs from any real
// value, the empty one included.
const QByteArray kUnset("\0", 1);
}

ScratchAppHome::ScratchAppHome()
{
    QDir().mkpath(configPath());
    QDir().mkpath(dataPath());
    QDir().mkpath(runtimePath());
    QDir().mkpath(path() + QStringLiteral("/Documents"));
    QFile::setPermissions(runtimePath(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QList<QPair<QByteArray, QString>> variables = {
        {"HOME", path()},
        {"XDG_CONFIG_HOME", configPath()},
        {"XDG_DATA_HOME", dataPath()},
        {"XDG_RUNTIME_DIR", runtimePath()},
    };
    for (const auto& [name, value] : variables) {
        m_previous.append({name, qEnvironmentVariableIsSet(name.constData())
                                     ? qgetenv(name.constData())
                                     : kUnset});
        qputenv(name.constData(), QFile::encodeName(value));
    }
}

ScratchAppHome::~ScratchAppHome()
{
    for (const auto& [name, value] : m_previous) {
        if (value == kUnset)
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}
