/*
 * The overrides here append their names to one list in call order; resetBrowser also drops the
 * settings but leaves the account, which is held weakly and can expire.
 */
#include "RecordingBrowser.h"

void RecordingBrowser::setOrvaneAccountManager(const std::shared_ptr<OrvaneAccount>& account)
{
    m_calls.append(QStringLiteral("setOrvaneAccountManager:"));
    m_account = account;
}

void RecordingBrowser::setOrvane(const QelOrvanePtr& orvane)
{
    m_calls.append(QStringLiteral("setOrvane:"));
    m_orvane = orvane;
}

void RecordingBrowser::resetBrowser()
{
    m_calls.append(QStringLiteral("resetBrowser"));
    m_orvane.reset();
}

void RecordingBrowser::showWindow()
{
    m_calls.append(QStringLiteral("showWindow"));
}

void RecordingBrowser::closeWindow()
{
    m_calls.append(QStringLiteral("closeWindow"));
}
