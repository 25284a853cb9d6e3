#pragma once

// Reads the entry names out of a listing reply in document order: objects and containers by
// their "name" element, pseudo-directories as "dir:" + their "name" attribute.

#include <regex>
#include <string>
#include <vector>

inline std::vector<std::string> listedNames(const std::string& xml)
{
    static const std::regex kEntry(
        R"re(<subdir name="([^"]*)"/>|<(?:object|container|account)><name>([^<]*)</name>)re");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(xml.begin(), xml.end(), kEntry);
         it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1].matched ? "dir:" + (*it)[1].str() : (*it)[2].str());
    return names;
}
