#pragma once

#include <string>
#include <vector>

#include <QUrl>

#include "tree/nodes/OrvaneContainerNode.h"
#include "tree/nodes/OrvaneObjectNode.h"
#include "tree/nodes/OrvaneSubdirNode.h"
#include "browser/controller/OrvaneBrowserController.h"
#include "BrowserFixture.h"

// Ann's browser started with "orvane" and "trash" (and the containers a test names), the
// activities of its transfers recorded, and nodes made as a listing would make them.
class TransferFixture : public BrowserFixture
{
protected:
    using Names = std::vector<std::string>;

    void SetUp() override
    {
        BrowserFixture::SetUp();
        m_service.putContainer(kAnn, "orvane");
        m_service.putContainer(kAnn, "trash");
        recordActivities();
    }

    // Started and settled on its first container; only the transfers refresh from here on
    // and the request log starts empty.
    OrvaneBrowserController& started()
    {
        OrvaneBrowserController& window = BrowserFixture::started();
        window.refreshTimer()->stop();
        m_service.clearRequests();
        return window;
    }

    OrvaneNodePtr containerNode(const QString& name)
    {
        return std::make_shared<OrvaneContainerNode>(std::weak_ptr<OrvaneAccount>(),
                                                     m_window->orvane(), name);
    }
    OrvaneNodePtr objectNode(const QString& name, const OrvaneNodePtr& parent,
                             const QString& container)
    {
        const auto object = QelOrvaneObject::object();
        object->setName(name);
        return adopted(std::make_shared<OrvaneObjectNode>(std::weak_ptr<OrvaneAccount>(),
                                                          m_window->orvane(),
                                                          containerRecord(container), object),
                       parent);
    }
    // A listing's pseudo-directory row ("a/b/").
    OrvaneNodePtr subdirNode(const QString& name, const OrvaneNodePtr& parent,
                             const QString& container)
    {
        return adopted(std::make_shared<OrvaneSubdirNode>(
                           std::weak_ptr<OrvaneAccount>(), m_window->orvane(),
                           containerRecord(container), QelOrvaneObject::subdirWithName(name)),
                       parent);
    }
    // A stored object shown as a folder: a directory object ("x/b") or one named "x/b/".
    OrvaneNodePtr storedSubdirNode(const QString& name, const OrvaneNodePtr& parent,
                                   const QString& container)
    {
        const auto object = QelOrvaneObject::object();
        object->setName(name);
        object->setContentType(QStringLiteral("application/directory"));
        return adopted(std::make_shared<OrvaneSubdirNode>(std::weak_ptr<OrvaneAccount>(),
                                                          m_window->orvane(),
                                                          containerRecord(container), object),
                       parent);
    }

    // The logged requests of one method as "<path> -> <Destination>", the query left out
    // and the Destination header decoded, oldest first.
    Names logged(const std::string& method) const
    {
        Names out;
        for (const auto& request : m_service.requests()) {
            if (request.method != method) continue;
            std::string line = request.target.substr(0, request.target.find('?'));
            if (const auto destination = request.header("Destination"))
                line += " -> " +
                        QUrl::fromPercentEncoding(QByteArray::fromStdString(*destination))
                            .toStdString();
            out.push_back(line);
        }
        return out;
    }

private:
    static QelOrvaneContainerPtr containerRecord(const QString& name)
    {
        const auto container = std::make_shared<QelOrvaneContainer>();
        container->setName(name);
        return container;
    }
    static OrvaneNodePtr adopted(OrvaneNodePtr node, const OrvaneNodePtr& parent)
    {
        if (parent) node->setParent(parent);
        return node;
    }
};
