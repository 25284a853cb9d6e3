#pragma once

// The texts of every <name>...</name> element of a reply, in document order.

#include <string>
#include <vector>

inline std::vector<std::string> elementTexts(const std::string& xml, const std::string& name)
{
    std::vector<std::string> texts;
    const std::string open = "<" + name + ">";
    const std::string close = "</" + name + ">";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at + 1))
        texts.push_back(xml.substr(at + open.size(), xml.find(close, at) - at - open.size()));
    return texts;
}
