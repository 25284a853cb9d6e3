#include "tree/nodes/OrvaneObjectNode.h"

#include "platform/NotificationCenter.h"
#include "platform/Workspace.h"
#include "services/OrvaneUtilities.h"

OrvaneObjectNode::OrvaneObjectNode(std::weak_ptr<OrvaneAccount> orvaneAccountManager,
                                   QelOrvanePtr orvane, QelOrvaneContainerPtr orvaneContainer,
                                   QelOrvaneObjectPtr orvaneObject)
    : OrvaneNode(std::move(orvaneAccountManager)),
      OrvaneObjectInfoHolder(
          *this, {202},
          {.setOrvaneObject = [this](const QelOrvaneObjectPtr& record) { setOrvaneObject(record); },
           .refreshInfo = [this] { refreshInfo(); },
           .metadataTaken = {}}),
      m_orvane(std::move(orvane)), m_orvaneContainer(std::move(orvaneContainer))
{
    setLeafItem(true);
    setOrvaneObject(orvaneObject);
}

OrvaneObjectNode::~OrvaneObjectNode() = default;

QString OrvaneObjectNode::urlFor(const QString& storageURL, const QString& containerName,
                                 const QString& objectName, bool shared)
{
    return QStringLiteral("object %1/%2/%3%4")
        .arg(storageURL, containerName, objectName, shared ? QStringLiteral("?shared") : QString());
}

std::optional<QString> OrvaneObjectNode::url()
{
    std::optional<QString>& cached = cachedUrl();
    if (!cached) {
        const QelOrvaneObjectPtr record = m_info.record();
        cached =
            urlFor(accountStorageURL().value_or(QString()),
                   m_orvaneContainer ? m_orvaneContainer->name().value_or(QString()) : QString(),
                   record ? record->name().value_or(QString()) : QString(), shared());
    }
    return cached;
}

QString OrvaneObjectNode::displayName()
{
    if (!m_displayNameMade) {
        const QString name =
            m_info.record() ? m_info.record()->name().value_or(QString()) : QString();
        QString shown = OrvaneUtilities::lastPathComponent(name);
        if (name.endsWith(QLatin1Char('/')) && !shown.endsWith(QLatin1Char('/')))
            shown += QLatin1Char('/');
        OrvaneNode::setDisplayName(shown);
        m_displayNameMade = true;
    }
    return storedDisplayName();
}

QIcon OrvaneObjectNode::icon()
{
    if (!m_iconMade) {
        const QString name =
            m_info.record() ? m_info.record()->name().value_or(QString()) : QString();
        OrvaneNode::setIcon(Workspace::iconForFileName(OrvaneUtilities::lastPathComponent(name)));
        m_iconMade = true;
    }
    return storedIcon();
}

void OrvaneObjectNode::setOrvane(const QelOrvanePtr& orvane)
{
    if (!orvane || orvane == m_orvane) return;
    m_orvane = orvane;
    clearUrl();
}

void OrvaneObjectNode::setOrvaneObject(const QelOrvaneObjectPtr& orvaneObject)
{
    m_info.storeRecord(orvaneObject);
    const QelOrvaneObjectPtr& record = m_info.record();
    m_info.setIsPublic(record && record->publicURI().has_value());
    if (shared() && record && !record->sharing())
        NotificationCenter::defaultCenter().post(kBrowserRefreshNeededNotificationName,
                                                 static_cast<const OrvaneNode*>(this));
}

void OrvaneObjectNode::setLimitedOrvaneObject(const QelOrvaneObjectPtr& orvaneObject)
{
    if (!orvaneObject || orvaneObject == m_info.record()) return;
    if (!m_info.record()) {
        setOrvaneObject(orvaneObject);
        return;
    }
    const bool windowOpen = orvaneNodeInfoController() != nullptr;
    m_info.copyListingFields(*orvaneObject, !windowOpen);
    // The modifier changes with the row whether or not the window is open.
    m_info.updateModifiedBy();
    if (windowOpen) return;
    setOrvaneObject(m_info.record());
    m_info.updatePermissions();
}

void OrvaneObjectNode::showOrvaneNodeInfo(QWidget*)
{
    m_info.showWindow();
}

void OrvaneObjectNode::applyInfo()
{
    const QelOrvaneObjectPtr& record = m_info.record();
    if (!m_orvaneContainer || !record) return;
    m_info.applyObjectInfo(m_orvaneContainer->name().value_or(QString()),
                           record->name().value_or(QString()));
}

void OrvaneObjectNode::refreshInfo()
{
    const QelOrvaneObjectPtr& record = m_info.record();
    if (m_orvaneContainer && record) {
        m_info.refreshMetadata(m_orvaneContainer->name().value_or(QString()),
                               record->name().value_or(QString()));
    }
    refreshVersions();
}

void OrvaneObjectNode::refreshVersions()
{
    const QelOrvaneObjectPtr& record = m_info.record();
    if (!m_orvaneContainer || !record) return;
    m_info.refreshVersions(m_orvaneContainer->name().value_or(QString()),
                           record->name().value_or(QString()));
}

const OrvaneNode::HandlerTable& OrvaneObjectNode::requestHandlers() const
{
    static const HandlerTable handlers = {
        {QStringLiteral("objectRequestFinished:"),
         [](OrvaneNode& node, const HttpRequestPtr& request) {
             static_cast<OrvaneObjectNode&>(node).objectRequestFinished(request);
         }},
        {QStringLiteral("objectRequestFailed:"),
         [](OrvaneNode& node, const HttpRequestPtr& request) {
             static_cast<OrvaneObjectNode&>(node).objectRequestFailed(request);
         }},
    };
    return handlers;
}
