#include "BrowserFixture.h"

#include "browser/OrvaneBrowserController.h"
#include "tree/OrvaneNode.h"

void BrowserFixture::SetUp()
{
    m_service.addUser(kAnn, "tok-ann", "Ann");
    m_service.addUser(kBob, "tok-bob", "Bob");
    ASSERT_TRUE(m_service.start());
    ASSERT_TRUE(m_dir.isValid());
    m_prompt = std::make_unique<ScriptedPrompt::Installer>();
    m_account = OrvaneAccount::orvaneAccount();
}

void BrowserFixture::TearDown()
{
    if (m_window) {
        m_window->resetBrowser();
        m_window.reset();
    }
    // Let queued GUI work of the window run out before the prompt goes.
    processEventsFor(50);
    m_prompt.reset();
}

QelOrvanePtr BrowserFixture::annOrvane(const QString& token) const
{
    const QString url = QString::fromStdString(m_service.url());
    const QelOrvanePtr orvane = QelOrvane::orvane();
    orvane->setAuthURL(url + "/v1");
    orvane->setStorageURLPrefix(url + "/v1");
    orvane->setAuthUser(QString::fromLatin1(kAnn));
    orvane->setAuthToken(token);
    return orvane;
}

OrvaneBrowserController& BrowserFixture::startWindow()
{
    m_window = std::make_unique<OrvaneBrowserController>();
    m_window->setOrvaneAccountManager(m_account);
    m_window->resize(820, 520);
    m_window->show();
    m_window->setOrvane(annOrvane());
    return *m_window;
}

std::vector<QString> BrowserFixture::alertTitles() const
{
    std::vector<QString> titles;
    for (const auto& alert : m_prompt->prompt().alerts())
        titles.push_back(alert.title);
    return titles;
}

std::vector<std::string> BrowserFixture::sidebarContainers() const
{
    std::vector<std::string> names;
    if (!m_window) return names;
    for (const OrvaneNodePtr& node : m_window->containersNodeChildren())
        names.push_back(node->displayName().toStdString());
    return names;
}
