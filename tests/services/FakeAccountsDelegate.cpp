/*
 * Installs itself as the application delegate, saving the earlier one first so that nested fakes
 * unwind in order.
 */
#include "FakeAccountsDelegate.h"

FakeAccountsDelegate::FakeAccountsDelegate(bool withDictionary)
    : m_dictionary(withDictionary ? std::make_shared<OrvaneAccountsDictionary>() : nullptr),
      m_previous(OrvaneAppDelegateServices::instance())
{
    OrvaneAppDelegateServices::setInstance(this);
}

FakeAccountsDelegate::~FakeAccountsDelegate()
{
    OrvaneAppDelegateServices::setInstance(m_previous);
}
