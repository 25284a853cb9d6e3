#pragma once

// Reads the entry names out of a listing reply in document order: objects and containers by
// their "name", pseudo-directories as "dir:" + their name. Takes the XML and the JSON form.

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

inline std::vector<std::string> listedNames(const std::string& body)
{
    std::vector<std::string> names;
    if (body.rfind('[', 0) == 0) {
        boost::property_tree::ptree array;
        std::istringstream in(body);
        boost::property_tree::read_json(in, array);
        for (const auto& [unused, entry] : array) {
            if (const auto subdir = entry.get_optional<std::string>("subdir"))
                names.push_back("dir:" + *subdir);
            else
                names.push_back(entry.get<std::string>("name"));
        }
        return names;
    }
    static const std::regex kEntry(
        R"re(<subdir name="([^"]*)"/>|<(?:object|container|account)><name>([^<]*)</name>)re");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), kEntry);
         it != std::sregex_iterator(); ++it)
        names.push_back((*it)[1].matched ? "dir:" + (*it)[1].str() : (*it)[2].str());
    return names;
}
