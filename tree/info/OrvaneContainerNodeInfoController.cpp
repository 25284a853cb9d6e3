/*
 * Binds the controls of the container window to its node in both directions. The constructor wires
 * the controls once, and each handler asks for the node again because the window holds it only
 * weakly and it may be gone. reloadFromNode() runs the other way, refilling the controls from the
 * node's record and policies. m_reloading keeps metadata changes reported during that refill from
 * being written back as if the user had made them.
 */
#include "tree/info/OrvaneContainerNodeInfoController.h"

#include <QHeaderView>

#include "platform/ServerText.h"
#include "services/transformers/ValueTransformer.h"
#include "services/transformers/ValueTransformerRegistry.h"
#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/info/OrvaneInspectorPane.h"
#include "tree/models/OrvaneMetadataModel.h"
#include "tree/info/OrvaneQuotaValidator.h"
#include "ui_OrvaneContainerNodeInfoController.h"

namespace {

// Without a registered transformer the raw value is shown; a value that is invalid after the
// transformer becomes "-".
QString transformed(const QString& transformer, const QVariant& value)
{
    const ValueTransformer* found = ValueTransformerRegistry::valueTransformerForName(transformer);
    const QVariant shown = found ? found->transformedValue(value) : value;
    return shown.isValid() ? shown.toString() : QStringLiteral("-");
}

} // namespace

OrvaneContainerNodeInfoController::OrvaneContainerNodeInfoController(
    const std::shared_ptr<OrvaneContainerNode>& node, QWidget* parent)
    : OrvaneNodeInfoController(parent),
      m_ui(std::make_unique<Ui::OrvaneContainerNodeInfoController>()),
      m_metadataModel(new OrvaneMetadataModel(this)),
      m_policyVersioningValuesArray(OrvaneContainerNode::policyVersioningValues())
{
    m_ui->setupUi(this);
    setNode(node);
    // The node owns this window, so closing must only hide it: if Qt deleted it as well, the node
    // would be left with a dangling controller.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Combo box rows and m_policyVersioningValuesArray share one order, and both directions rely
    // on it: row 1 is written to the node as "manual", and "manual" selects row 1. Sorting or
    // adding items in the combo box alone would break that.
    m_ui->versioningComboBox->addItems(m_policyVersioningValuesArray);
    // Shown while the service has not said which versioning the container has.
    m_ui->versioningComboBox->setPlaceholderText(QStringLiteral("not set"));
    m_ui->quotaLineEdit->setValidator(new OrvaneQuotaValidator(this));
    m_ui->metadataTableView->setModel(m_metadataModel);
    m_ui->metadataTableView->horizontalHeader()->setStretchLastSection(true);
    m_ui->metadataTableView->verticalHeader()->hide();
    m_metadataInspectorPane = new OrvaneInspectorPane(m_ui->metadataToggle, m_ui->metadataPane);
    m_metadataInspectorPane->setCollapsed(true);

    // activated comes only from a choice by the user, so setCurrentIndex() in reloadFromNode()
    // does not get here and no m_reloading test is needed.
    connect(m_ui->versioningComboBox, &QComboBox::activated, this, [this](int index) {
        if (const auto container = containerNode(); container && index >= 0)
            container->setPolicyVersioning(m_policyVersioningValuesArray.value(index));
    });
    // textEdited is not sent for setText(), so a refill never counts as typing. Text for which
    // quotaOf() has no value is stored as 0.
    connect(m_ui->quotaLineEdit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (const auto container = containerNode())
            container->setPolicyQuota(OrvaneQuotaValidator::quotaOf(text).value_or(0));
    });
    m_metadataModel->setChangeHandler([this](const OrvaneMetadataModel::Metadata& metadata) {
        if (m_reloading) return;
        if (const auto container = containerNode())
            container->orvaneContainer()->setMetadata(metadata);
    });
    connectRowButtons(m_ui->addMetadataButton, m_ui->removeMetadataButton, m_ui->metadataTableView,
                      m_metadataModel);
    connect(m_ui->applyButton, &QPushButton::clicked, this, [this] {
        if (const auto container = containerNode()) container->applyInfo();
    });
    connect(m_ui->refreshButton, &QPushButton::clicked, this, [this] {
        if (const auto container = containerNode()) container->refreshInfo();
    });
}

OrvaneContainerNodeInfoController::~OrvaneContainerNodeInfoController() = default;

std::shared_ptr<OrvaneContainerNode> OrvaneContainerNodeInfoController::containerNode() const
{
    // Null once the node is gone or if it is not a container node; callers test for it.
    return std::dynamic_pointer_cast<OrvaneContainerNode>(node());
}

void OrvaneContainerNodeInfoController::reloadFromNode()
{
    const auto container = containerNode();
    if (!container) return;
    // The rows are replaced next: a cell being typed in goes to the node first.
    endEditing();
    // Raised only after endEditing(): the metadata handler drops what arrives while the flag is
    // set, so raising it earlier would lose the cell that was just committed.
    m_reloading = true;
    const QelOrvaneContainerPtr record = container->orvaneContainer();
    setWindowTitle(QStringLiteral("%1 Info").arg(container->displayName()));
    ServerText::setLabelText(*m_ui->nameLabel, record->name().value_or(QString()));
    ServerText::setLabelText(*m_ui->countLabel,
                             transformed(QStringLiteral("CountTransformer"), record->count()));
    ServerText::setLabelText(*m_ui->bytesLabel,
                             transformed(QStringLiteral("BytesSizeTransformer"), record->bytes()));
    const std::optional<QelOrvaneDate> modified = record->lastModified();
    ServerText::setLabelText(*m_ui->lastModifiedLabel,
                             modified ? transformed(QStringLiteral("LastModifiedDateTransformer"),
                                                    modified->toDateTime())
                                      : QStringLiteral("-"));
    ServerText::setLabelText(
        *m_ui->blockSizeLabel,
        record->blockSize()
            ? transformed(QStringLiteral("BytesSizeTransformer"), record->blockSize())
            : QStringLiteral("-"));
    ServerText::setLabelText(*m_ui->blockHashLabel,
                             record->blockHash().value_or(QStringLiteral("-")));
    const std::optional<QString>& versioning = container->policyVersioning();
    // Row -1 leaves the box without a selection, which brings up its placeholder. A versioning
    // value that is not in the list ends there too, since indexOf() returns -1 for it.
    m_ui->versioningComboBox->setCurrentIndex(
        versioning ? static_cast<int>(m_policyVersioningValuesArray.indexOf(*versioning)) : -1);
    // An empty field the user leaves alone sends nothing; one the user empties means 0.
    const std::optional<qint64>& quota = container->policyQuota();
    m_ui->quotaLineEdit->setPlaceholderText(quota ? QStringLiteral("0 (unlimited)")
                                                  : QStringLiteral("not set"));
    m_ui->quotaLineEdit->setText(quota ? QString::number(*quota) : QString());
    m_metadataModel->setMetadata(record->metadata().value_or(QelOrvaneContainer::Dictionary{}));
    // Apply stays off until metadataApplied() holds and while an apply request is still in flight.
    const bool ready = container->metadataApplied() && !container->applyMetadataContainerRequest();
    m_ui->applyButton->setEnabled(ready);
    // Must be reached on each path that raised the flag, otherwise later metadata edits would be
    // dropped; keep early returns above the point where it is set.
    m_reloading = false;
}
