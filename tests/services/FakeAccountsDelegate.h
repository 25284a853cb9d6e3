#pragma once

#include <memory>

#include "services/OrvaneAccountsDictionary.h"
#include "services/OrvaneAppDelegateServices.h"

// An application delegate for account tests: hands out a dictionary of accounts (or none)
// and installs itself for its lifetime, putting the previous delegate back afterwards.
class FakeAccountsDelegate : public OrvaneAppDelegateServices
{
public:
    explicit FakeAccountsDelegate(bool withDictionary = true);
    ~FakeAccountsDelegate() override;
    FakeAccountsDelegate(const FakeAccountsDelegate&) = delete;
    FakeAccountsDelegate& operator=(const FakeAccountsDelegate&) = delete;

    double activityFacilityTimeInterval() const override { return 0.05; }
    std::shared_ptr<OrvaneAccount> currentOrvaneAccount() const override { return nullptr; }
    std::shared_ptr<OrvaneAccountsDictionary> orvaneAccountsDictionary() const override
    {
        return m_dictionary;
    }

    OrvaneAccountsDictionary& dictionary() const { return *m_dictionary; }

private:
    std::shared_ptr<OrvaneAccountsDictionary> m_dictionary;
    OrvaneAppDelegateServices* m_previous = nullptr;
};
