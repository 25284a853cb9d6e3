#pragma once

#include <memory>
#include <optional>

#include <QString>

class OrvaneNode;

// Who downloads a node for the tree's windows (the object information window's version
// download): the browser implements it and installs itself while it exists.
class OrvaneNodeDownloading
{
public:
    struct DownloadOptions
    {
        QString toDirectory{};
        std::optional<QString> withNewFileName{};
        std::optional<QString> version{};
        bool checkIfExists = false;
    };

    virtual ~OrvaneNodeDownloading() = default;

    // GUI thread. An object or pseudo-directory node; other kinds are ignored.
    virtual void downloadNode(const std::shared_ptr<OrvaneNode>& node,
                              const DownloadOptions& options) = 0;

    // The installed downloader, or nullptr; not owned. GUI thread.
    static OrvaneNodeDownloading* instance() { return s_instance; }
    static void setInstance(OrvaneNodeDownloading* downloading) { s_instance = downloading; }

private:
    static inline OrvaneNodeDownloading* s_instance = nullptr;
};
