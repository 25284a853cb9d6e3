/*
 * Runs the information window shared by object nodes and pseudo-directory nodes. Edits go at once
 * into the node's OrvaneObjectInfo, reached through info(), and Apply and Refresh are passed on to
 * the node itself. reloadFromNode() does the reverse: it commits an open editor, refills the
 * controls and the version list, then sets what may be edited. m_reloading is up during the refill
 * so that signals caused by the code are not taken for the user's edits. Downloading a version
 * goes through the installed OrvaneNodeDownloading.
 */
#include "tree/info/OrvaneObjectNodeInfoController.h"

#include <QFileInfo>
#include <QHeaderView>
#include <QUrl>

#include "platform/FilePanel.h"
#include "platform/Workspace.h"
#include "platform/ServerText.h"
#include "services/OrvaneAccount.h"
#include "services/transformers/ValueTransformer.h"
#include "services/transformers/PublicURLTransformer.h"
#include "services/transformers/ValueTransformerRegistry.h"
#include "tree/info/OrvaneInspectorPane.h"
#include "tree/models/OrvaneMetadataModel.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "tree/models/OrvaneSharingModel.h"
#include "tree/nodes/OrvaneSubdirNode.h"
#include "ui_OrvaneObjectNodeInfoController.h"

namespace {

// The value passes unchanged when no transformer has that name; an invalid result is left for
// shown() to turn into "-".
QVariant throughTransformer(const QString& transformer, const QVariant& value)
{
    const ValueTransformer* found = ValueTransformerRegistry::valueTransformerForName(transformer);
    return found ? found->transformedValue(value) : value;
}

// Unlike a plain validity test, this also turns an empty text into "-", so a label is never blank.
QString shown(const QVariant& value)
{
    return value.isValid() && !value.toString().isEmpty() ? value.toString() : QStringLiteral("-");
}

QString shown(const std::optional<QString>& text)
{
    return text && !text->isEmpty() ? *text : QStringLiteral("-");
}

} // namespace

OrvaneObjectNodeInfoController::OrvaneObjectNodeInfoController(
    const std::shared_ptr<OrvaneNode>& node, QWidget* parent)
    : OrvaneNodeInfoController(parent),
      m_ui(std::make_unique<Ui::OrvaneObjectNodeInfoController>()),
      m_isObjectNode(node && node->kind() == OrvaneNode::Kind::Object),
      m_sharingModel(new OrvaneSharingModel(this)), m_metadataModel(new OrvaneMetadataModel(this))
{
    m_ui->setupUi(this);
    setNode(node);
    for (QTableView* table : {m_ui->sharingTableView, m_ui->metadataTableView}) {
        table->horizontalHeader()->setStretchLastSection(true);
        table->verticalHeader()->hide();
    }
    m_ui->sharingTableView->setModel(m_sharingModel);
    // In Stretch mode the columns share the table's width and the user cannot resize them.
    m_ui->sharingTableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_ui->metadataTableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_ui->metadataTableView->setModel(m_metadataModel);
    m_versionsInspectorPane = new OrvaneInspectorPane(m_ui->versionsToggle, m_ui->versionsPane);
    m_metadataInspectorPane = new OrvaneInspectorPane(m_ui->metadataToggle, m_ui->metadataPane);
    m_otherMetadataInspectorPane =
        new OrvaneInspectorPane(m_ui->otherMetadataToggle, m_ui->otherMetadataPane);
    for (OrvaneInspectorPane* pane :
         {m_versionsInspectorPane, m_metadataInspectorPane, m_otherMetadataInspectorPane})
        pane->setCollapsed(true);
    // Versions of a pseudo-directory are not downloaded: the browser would fetch its whole
    // tree without asking before replacing a local folder.
    m_ui->downloadVersionButton->setVisible(m_isObjectNode);

    // Replaces the node's list with the model's after each edit; the cell's new value is already
    // in the shared entry by then.
    m_sharingModel->setChangeHandler([this](const QList<QelOrvaneSharingUserPtr>& entries) {
        if (!m_reloading && info()) info()->setTranslatedPermissions(entries);
    });
    // Asks for the record on each edit instead of capturing it, because the node may have been
    // given another record since the window opened.
    m_metadataModel->setChangeHandler([this](const OrvaneMetadataModel::Metadata& metadata) {
        if (!m_reloading && info() && info()->record()) info()->record()->setMetadata(metadata);
    });
    // toggled also fires for setChecked() in code. Without the m_reloading test, a refill that
    // ticks the box for a public object would write that state back to the node as an edit.
    connect(m_ui->publicCheckBox, &QCheckBox::toggled, this, [this](bool checked) {
        if (!m_reloading && info()) info()->setIsPublic(checked);
    });
    connectRowButtons(m_ui->addSharingButton, m_ui->removeSharingButton, m_ui->sharingTableView,
                      m_sharingModel, OrvaneSharingModel::kNameColumn);
    connectRowButtons(m_ui->addMetadataButton, m_ui->removeMetadataButton, m_ui->metadataTableView,
                      m_metadataModel);
    connect(m_ui->versionsListWidget, &QListWidget::itemSelectionChanged, this,
            [this] { updateDownloadControl(); });
    connect(m_ui->downloadVersionButton, &QPushButton::clicked, this,
            [this] { downloadVersion(); });
    connect(m_ui->publicLinkButton, &QToolButton::clicked, this, [this] { openPublicLink(); });
    connect(m_ui->applyButton, &QPushButton::clicked, this, [this] {
        // The constructor's parameter is also called node and hides the member function, hence the
        // explicit this->.
        const OrvaneNodePtr shownNode = this->node();
        // applyInfo() is called on the concrete class, so each node type this window can show
        // needs its own branch here and in the Refresh handler; for other types the click does
        // nothing.
        if (const auto object = std::dynamic_pointer_cast<OrvaneObjectNode>(shownNode))
            object->applyInfo();
        else if (const auto subdir = std::dynamic_pointer_cast<OrvaneSubdirNode>(shownNode))
            subdir->applyInfo();
    });
    connect(m_ui->refreshButton, &QPushButton::clicked, this, [this] {
        const OrvaneNodePtr shownNode = this->node();
        if (const auto object = std::dynamic_pointer_cast<OrvaneObjectNode>(shownNode))
            object->refreshInfo();
        else if (const auto subdir = std::dynamic_pointer_cast<OrvaneSubdirNode>(shownNode))
            subdir->refreshInfo();
    });
}

OrvaneObjectNodeInfoController::~OrvaneObjectNodeInfoController() = default;

// Returns null when the node is gone or does not implement the holder interface. The pointer
// refers to state of the node, and the shared pointer taken here ends on return, so a caller that
// keeps the result must hold the node itself, as reloadFromNode() does with shownNode.
OrvaneObjectInfo* OrvaneObjectNodeInfoController::info() const
{
    if (const auto holder = std::dynamic_pointer_cast<OrvaneObjectInfoHolder>(node()))
        return &holder->info();
    return nullptr;
}

void OrvaneObjectNodeInfoController::reloadFromNode()
{
    const OrvaneNodePtr shownNode = node();
    OrvaneObjectInfo* objectInfo = info();
    // Without a record the window keeps what it showed before.
    if (!shownNode || !objectInfo || !objectInfo->record()) return;
    // The rows are replaced next: a cell being typed in goes to the node first.
    endEditing();
    // Raised after endEditing(), not before: the change handlers ignore edits while the flag is
    // up, so the text just committed would never reach the node.
    m_reloading = true;
    const QelOrvaneObject& record = *objectInfo->record();
    setWindowTitle(QStringLiteral("%1 Info").arg(shownNode->displayName()));
    ServerText::setLabelText(*m_ui->nameLabel, shown(record.name()));
    // A pseudo-directory known only from a listing has no size of its own, not zero bytes.
    ServerText::setLabelText(
        *m_ui->bytesLabel,
        record.subdir()
            ? QStringLiteral("-")
            : shown(throughTransformer(QStringLiteral("BytesSizeTransformer"), record.bytes())));
    ServerText::setLabelText(*m_ui->contentTypeLabel, shown(record.contentType()));
    const std::optional<QelOrvaneDate> modified = record.lastModified();
    ServerText::setLabelText(
        *m_ui->lastModifiedLabel,
        modified ? shown(throughTransformer(QStringLiteral("LastModifiedDateTransformer"),
                                            modified->toDateTime()))
                 : QStringLiteral("-"));
    ServerText::setLabelText(*m_ui->modifiedByLabel, shown(objectInfo->translatedModifiedBy()));
    ServerText::setLabelText(*m_ui->versionLabel, shown(record.version()));
    ServerText::setLabelText(*m_ui->uuidLabel, shown(record.UUID()));
    ServerText::setLabelText(*m_ui->objectHashLabel, shown(record.objectHash()));
    ServerText::setLabelText(*m_ui->hashLabel, shown(record.hash()));
    ServerText::setLabelText(*m_ui->contentEncodingLabel, shown(record.contentEncoding()));
    ServerText::setLabelText(*m_ui->contentDispositionLabel, shown(record.contentDisposition()));
    ServerText::setLabelText(*m_ui->manifestLabel, shown(record.manifest()));
    ServerText::setLabelText(*m_ui->sharedByLabel, shown(record.sharedBy()));
    ServerText::setLabelText(*m_ui->allowedToLabel, shown(record.allowedTo()));

    m_sharingModel->setEntries(objectInfo->translatedPermissions());
    m_metadataModel->setMetadata(record.metadata());
    m_ui->publicCheckBox->setChecked(objectInfo->isPublic());
    QString link;
    // The transformer is asked first; only if it gives an empty link is one built from the
    // account's public URL prefix. With no account either, the link stays empty and the button is
    // hidden.
    if (const std::optional<QString> uri = record.publicURI(); uri && !uri->isEmpty()) {
        link = throughTransformer(QStringLiteral("PublicURLTransformer"), *uri).toString();
        if (link.isEmpty())
            if (const std::shared_ptr<OrvaneAccount> account = shownNode->orvaneAccountManager())
                link = PublicURLTransformer::linkFor(account->publicURLPrefix(), *uri);
    }
    // The button's text is also the data: openPublicLink() reads the address back from it, so a
    // shortened or decorated text would open the wrong page or none.
    m_ui->publicLinkButton->setText(link);
    m_ui->publicLinkButton->setVisible(!link.isEmpty());

    // Read before clear(), which deletes the items. The selection is remembered by version and not
    // by row, because a new version can shift the rows: with B selected in A, B, a refill to C, A,
    // B selects B again, now in row 2 instead of row 1.
    const QString selectedVersion =
        m_ui->versionsListWidget->currentItem()
            ? m_ui->versionsListWidget->currentItem()->data(Qt::UserRole).toString()
            : QString();
    m_ui->versionsListWidget->clear();
    for (const QelOrvaneObjectPtr& version :
         objectInfo->versions().value_or(QList<QelOrvaneObjectPtr>{})) {
        const std::optional<QelOrvaneDate> when = version->versionTimestamp();
        // Passing the list widget to the constructor appends the item and gives the list its
        // ownership.
        auto* item = new QListWidgetItem(
            QStringLiteral("%1  %2").arg(
                shown(version->version()),
                when ? when->toDateTime().toLocalTime().toString(Qt::ISODate) : QString()),
            m_ui->versionsListWidget);
        // Holds the bare version, while the item's text also carries the local time and shows "-"
        // for a missing version; comparing and downloading therefore use this role and not the
        // text.
        item->setData(Qt::UserRole, version->version().value_or(QString()));
        // The empty check keeps items without a version from matching when nothing was selected.
        // If the remembered version is no longer listed, no item is chosen here.
        if (!selectedVersion.isEmpty() && item->data(Qt::UserRole).toString() == selectedVersion)
            m_ui->versionsListWidget->setCurrentItem(item);
    }

    // Editing follows what the caller may do: another user's items are written only where
    // the service allows it, and their sharing is never edited.
    const ValueTransformer* allowed = ValueTransformerRegistry::valueTransformerForName(
        QStringLiteral("AllowedToBoolTransformer"));
    const ValueTransformer* own = ValueTransformerRegistry::valueTransformerForName(
        QStringLiteral("SharingAccountBoolTransformer"));
    // Unwrapped by hand so that an unset value reaches the transformer as an invalid QVariant.
    const QVariant allowedTo = record.allowedTo() ? QVariant(*record.allowedTo()) : QVariant();
    // An empty sharing account is treated like a missing one, so both give the transformer an
    // invalid value.
    const QVariant sharingAccount =
        shownNode->sharingAccount() && !shownNode->sharingAccount()->isEmpty()
            ? QVariant(*shownNode->sharingAccount())
            : QVariant();
    const bool mayWrite = allowed ? allowed->transformedValue(allowedTo).toBool() : true;
    const bool mayShare = own ? own->transformedValue(sharingAccount).toBool() : true;
    // While Apply looks the names up, its copy of the rows is what counts.
    const bool editSharing = mayShare && !objectInfo->applyInProgress();
    m_sharingModel->setEditable(editSharing);
    // The buttons have to follow the flag, since the sharing model's addRow() and removeRow() do
    // not check whether it is editable.
    m_ui->addSharingButton->setEnabled(editSharing);
    m_ui->removeSharingButton->setEnabled(editSharing);
    m_metadataModel->setEditable(mayWrite);
    m_ui->addMetadataButton->setEnabled(mayWrite);
    m_ui->removeMetadataButton->setEnabled(mayWrite);
    m_ui->publicCheckBox->setEnabled(mayWrite);
    // A pseudo-directory of another user is written only where that user allows it.
    m_ui->applyButton->setEnabled(objectInfo->metadataApplied() && !objectInfo->applyInProgress() &&
                                  (m_isObjectNode || mayWrite));
    // Comes after the list is rebuilt, because the button depends on the current item.
    updateDownloadControl();
    m_reloading = false;
}

// Runs on each selection change and at the end of each refill. A downloader installed or removed
// in between is noticed only at the next of these.
void OrvaneObjectNodeInfoController::updateDownloadControl()
{
    m_ui->downloadVersionButton->setEnabled(m_isObjectNode && OrvaneNodeDownloading::instance() &&
                                            m_ui->versionsListWidget->currentItem());
}

// Splits the path picked in the save panel into a folder and a file name. For the display name
// "a.txt", the path "/tmp/b.txt" gives toDirectory "/tmp" and withNewFileName "b.txt";
// "/tmp/a.txt" gives the same folder and leaves the new name unset.
OrvaneNodeDownloading::DownloadOptions OrvaneObjectNodeInfoController::downloadOptions(
    const QString& displayName, const QString& chosenPath, const std::optional<QString>& version)
{
    QString path = chosenPath;
    const bool folderName = path.endsWith(QLatin1Char('/'));
    // QFileInfo finds no file name in a path that ends in a slash, so the slashes are cut first:
    // "/tmp/pics//" becomes "/tmp/pics". The size test stops at one character, which keeps the
    // root "/" whole.
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    const QFileInfo chosen(path);
    QString fileName = chosen.fileName();
    // Puts one slash back so that the comparison below works for display names that end in one:
    // "/tmp/pics/" gives "pics/", which equals the display name "pics/" and so is no renaming.
    if (folderName) fileName += QLatin1Char('/');
    OrvaneNodeDownloading::DownloadOptions options;
    options.toDirectory = chosen.path();
    if (fileName != displayName) options.withNewFileName = fileName;
    options.version = version;
    options.checkIfExists = false; // the save panel asked already
    return options;
}

void OrvaneObjectNodeInfoController::downloadVersion()
{
    const OrvaneNodePtr shownNode = node();
    QListWidgetItem* selected = m_ui->versionsListWidget->currentItem();
    OrvaneNodeDownloading* downloading = OrvaneNodeDownloading::instance();
    // Tests again what the button's state was based on, because the downloader may have been
    // uninstalled or the node released since that state was last set.
    if (!m_isObjectNode || !shownNode || !selected || !downloading) return;
    const std::optional<QString> chosen =
        FilePanel::saveFile(QStringLiteral("Download Version"), shownNode->displayName());
    // No path means that nothing was chosen in the panel, and nothing is downloaded.
    if (!chosen) return;
    downloading->downloadNode(shownNode, downloadOptions(shownNode->displayName(), *chosen,
                                                         selected->data(Qt::UserRole).toString()));
}

void OrvaneObjectNodeInfoController::openPublicLink()
{
    const QUrl url(m_ui->publicLinkButton->text());
    // Only web links: the text comes from the service.
    if (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"))
        Workspace::openUrl(url);
}
