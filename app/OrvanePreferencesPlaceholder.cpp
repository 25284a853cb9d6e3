#include "app/OrvanePreferencesPlaceholder.h"

#include <QLabel>
#include <QVBoxLayout>

OrvanePreferencesPlaceholder::OrvanePreferencesPlaceholder() : m_window(std::make_unique<QWidget>())
{
    m_window->setWindowTitle(QStringLiteral("Orvane Preferences"));
    auto* layout = new QVBoxLayout(m_window.get());
    auto* label = new QLabel(QStringLiteral("Accounts are set up here."), m_window.get());
    label->setAlignment(Qt::AlignCenter);
    layout->addWidget(label);
    m_window->resize(480, 320);
}

OrvanePreferencesPlaceholder::~OrvanePreferencesPlaceholder() = default;

void OrvanePreferencesPlaceholder::showWindow()
{
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

std::shared_ptr<OrvaneAccount> OrvanePreferencesPlaceholder::selectedOrvaneAccount() const
{
    return nullptr;
}

void OrvanePreferencesPlaceholder::setAuthUser(const QString&) {}

void OrvanePreferencesPlaceholder::setAuthToken(const QString&) {}
