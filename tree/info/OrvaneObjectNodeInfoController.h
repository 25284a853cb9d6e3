#pragma once

#include <memory>
#include <optional>

#include "tree/info/OrvaneNodeDownloading.h"
#include "tree/info/OrvaneNodeInfoController.h"

class OrvaneInspectorPane;
class OrvaneMetadataModel;
class OrvaneObjectInfo;
class OrvaneSharingModel;
namespace Ui {
class OrvaneObjectNodeInfoController;
}

// The information window of an object, also used for pseudo-directories: the record, the
// modifier, the sharing rows, the public flag and link, the versions, the metadata and the
// other record fields. Controls are filled from the node after each change there and every
// edit is written into the node at once; Apply, Refresh and Download Version call the node.
class OrvaneObjectNodeInfoController : public OrvaneNodeInfoController
{
    Q_OBJECT

public:
    explicit OrvaneObjectNodeInfoController(const std::shared_ptr<OrvaneNode>& node,
                                            QWidget* parent = nullptr);
    ~OrvaneObjectNodeInfoController() override;

    // The node is exactly an object node, not a pseudo-directory.
    bool isObjectNode() const { return m_isObjectNode; }
    void reloadFromNode() override;

    // Asks where to save the selected version and hands it to the browser's download.
    void downloadVersion();
    // Where a version chosen as chosenPath goes, for a node shown as displayName.
    static OrvaneNodeDownloading::DownloadOptions
    downloadOptions(const QString& displayName, const QString& chosenPath,
                    const std::optional<QString>& version);

    Ui::OrvaneObjectNodeInfoController& ui() const { return *m_ui; }
    OrvaneSharingModel* sharingModel() const { return m_sharingModel; }
    OrvaneMetadataModel* metadataModel() const { return m_metadataModel; }
    OrvaneInspectorPane* versionsInspectorPane() const { return m_versionsInspectorPane; }
    OrvaneInspectorPane* metadataInspectorPane() const { return m_metadataInspectorPane; }
    OrvaneInspectorPane* otherMetadataInspectorPane() const { return m_otherMetadataInspectorPane; }

private:
    OrvaneObjectInfo* info() const;
    void updateDownloadControl();
    void openPublicLink();

    std::unique_ptr<Ui::OrvaneObjectNodeInfoController> m_ui;
    const bool m_isObjectNode;
    OrvaneSharingModel* m_sharingModel;   // owned as a child
    OrvaneMetadataModel* m_metadataModel; // owned as a child
    OrvaneInspectorPane* m_versionsInspectorPane;
    OrvaneInspectorPane* m_metadataInspectorPane;
    OrvaneInspectorPane* m_otherMetadataInspectorPane;
    bool m_reloading = false;
};
