/*
 * Resolves a type code in up to three steps: a cache that lives as long as the process, a fixed
 * table of theme name and fallback, then the theme before the widget style.
 */
#include "tree/nodes/OrvaneNodeIcons.h"

#include <QApplication>
#include <QHash>
#include <QStyle>

namespace OrvaneNodeIcons {

QIcon iconForFileType(const QString& typeCode)
{
    static QHash<QString, QIcon> made;
    const auto found = made.constFind(typeCode);
    if (found != made.constEnd()) return *found;

    struct Source
    {
        const char* theme;
        QStyle::StandardPixmap fallback;
    };
    static const QHash<QString, Source> sources = {
        {QStringLiteral("user"), {"avatar-default", QStyle::SP_DirHomeIcon}},
        {QStringLiteral("hdsk"), {"drive-harddisk", QStyle::SP_DriveHDIcon}},
        {QStringLiteral("thom"), {"user-home", QStyle::SP_DirHomeIcon}},
        {QStringLiteral("ftrh"), {"user-trash-full", QStyle::SP_TrashIcon}},
        {QStringLiteral("fldr"), {"folder", QStyle::SP_DirIcon}},
    };
    // An unlisted code gets the generic text file pair, so the lookup below has a source for every
    // code.
    const Source source = sources.value(typeCode, {"text-x-generic", QStyle::SP_FileIcon});
    QIcon icon = QIcon::fromTheme(QString::fromLatin1(source.theme));
    // Standard icons need a widget style, so without a QApplication the icon stays as the theme
    // gave it.
    if (icon.isNull() && qobject_cast<QApplication*>(QCoreApplication::instance()))
        icon = QApplication::style()->standardIcon(source.fallback);
    made.insert(typeCode, icon);
    return icon;
}

} // namespace OrvaneNodeIcons
