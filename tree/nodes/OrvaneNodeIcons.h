#pragma once

#include <QIcon>
#include <QString>

// The icons of the tree's item kinds, named by their four-letter file type codes: "user"
// (avatar), "hdsk" (disk), "thom" (home), "ftrh" (full trash), "fldr" (folder). Theme icons
// with the style's standard icons where the theme has none. Made once per code; GUI thread.
namespace OrvaneNodeIcons {

QIcon iconForFileType(const QString& typeCode);

} // namespace OrvaneNodeIcons
