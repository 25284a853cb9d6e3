#pragma once

#include <gtest/gtest.h>

#include <QByteArray>

#include "FakeAccountsDelegate.h"
#include "ScratchHome.h"
#include "services/archive/KeyedArchiveValue.h"
#include "services/OrvaneAccount.h"

// A scratch home and an accounts delegate, with a reader and a writer of archived account
// lists, for the tests that archive account records.
class AccountArchiveFixture : public testing::Test
{
protected:
    // The archive's only record; null when it does not decode or holds another count.
    static OrvaneAccountPtr decodeOne(const QByteArray& data);

    // An archived list of one record whose keys are the given ones and nothing else.
    static QByteArray archiveOfKeys(const KeyedArchiveValue::Dictionary& keys);

    ScratchHome m_home;
    FakeAccountsDelegate m_delegate;
};
