#pragma once

#include <memory>

#include <QStringList>

#include "tree/info/OrvaneNodeInfoController.h"

class OrvaneContainerNode;
class OrvaneInspectorPane;
class OrvaneMetadataModel;
namespace Ui {
class OrvaneContainerNodeInfoController;
}

// The information window of a container: its record, the versioning and quota policies and
// the metadata. Controls are filled from the node after each change there and every edit is
// written into the node at once; Apply and Refresh call the node.
class OrvaneContainerNodeInfoController : public OrvaneNodeInfoController
{
    Q_OBJECT

public:
    explicit OrvaneContainerNodeInfoController(const std::shared_ptr<OrvaneContainerNode>& node,
                                               QWidget* parent = nullptr);
    ~OrvaneContainerNodeInfoController() override;

    // "auto", "manual", "none".
    const QStringList& policyVersioningValuesArray() const { return m_policyVersioningValuesArray; }
    void reloadFromNode() override;

    Ui::OrvaneContainerNodeInfoController& ui() const { return *m_ui; }
    OrvaneMetadataModel* metadataModel() const { return m_metadataModel; }
    OrvaneInspectorPane* metadataInspectorPane() const { return m_metadataInspectorPane; }

private:
    std::shared_ptr<OrvaneContainerNode> containerNode() const;

    std::unique_ptr<Ui::OrvaneContainerNodeInfoController> m_ui;
    OrvaneMetadataModel* m_metadataModel;         // owned as a child
    OrvaneInspectorPane* m_metadataInspectorPane; // owned by its toggle button
    const QStringList m_policyVersioningValuesArray;
    bool m_reloading = false;
};
