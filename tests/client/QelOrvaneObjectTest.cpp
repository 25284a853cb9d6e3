#include "client/QelOrvaneObject.h"

#include <gtest/gtest.h>

#include "support/QtPrinters.h"

namespace {

using Entry = std::tuple<std::optional<QString>, std::optional<QString>, std::optional<QString>>;

std::vector<Entry> entriesOf(const QList<QelOrvaneSharingUserPtr>& list)
{
    std::vector<Entry> entries;
    for (const auto& user : list)
        entries.emplace_back(user->name(), user->group(), user->permission());
    return entries;
}

QelOrvaneSharingUserPtr entry(const std::optional<QString>& name,
                              const std::optional<QString>& group,
                              const std::optional<QString>& permission)
{
    return QelOrvaneSharingUser::sharingUserWithName(name, group, permission);
}

constexpr std::nullopt_t none = std::nullopt;

} // namespace

TEST(QelOrvaneObject, NewRecords)
{
    const auto object = QelOrvaneObject::object();
    EXPECT_FALSE(object->subdir());
    EXPECT_EQ(object->bytes(), 0u);
    EXPECT_EQ(object->name(), std::nullopt);
    EXPECT_EQ(object->sharing(), std::nullopt);
    EXPECT_EQ(object->publicURI(), std::nullopt);

    const auto subdir = QelOrvaneObject::subdirWithName("docs/");
    EXPECT_TRUE(subdir->subdir());
    EXPECT_EQ(subdir->name(), "docs/");
    EXPECT_EQ(subdir->description(), "subdir name: docs/");
}

TEST(QelOrvaneObject, DescriptionListsFieldsButNotData)
{
    const auto object = QelOrvaneObject::object();
    object->setName("a");
    object->setBytes(18446744073709551615ULL);
    object->setData("PAYLOAD");
    object->setMetadata({{"k", "v"}});
    const QString description = object->description();
    EXPECT_TRUE(description.startsWith("name: a, hash: (null), objectHash: (null)"));
    EXPECT_TRUE(description.contains("bytes: 18446744073709551615"));
    EXPECT_TRUE(description.contains("metadata: {k = v}, allowedTo: (null)"));
    EXPECT_FALSE(description.contains("PAYLOAD"));
}

TEST(QelOrvaneSharingUser, ParsesUserAndGroupForms)
{
    const std::pair<QString, Entry> cases[] = {
        {"u", {"u", none, "read"}},      {"u:", {"u", none, "read"}}, {"u:g", {"u", "g", "read"}},
        {"u:g:h", {"u", "g:h", "read"}}, {":g", {"", "g", "read"}},   {"", {"", none, "read"}},
    };
    for (const auto& [user, expected] : cases) {
        const auto parsed = QelOrvaneSharingUser::sharingUserWithUser(user, QString("read"));
        EXPECT_EQ(Entry(parsed->name(), parsed->group(), parsed->permission()), expected)
            << user.toStdString();
    }
}

TEST(QelOrvaneSharingUser, CopyIsANewEntryWithTheSameValues)
{
    const auto original = entry("a", "g", "write");
    const auto copy = original->copy();
    EXPECT_NE(copy, original);
    copy->setName("display name");
    EXPECT_EQ(original->name(), "a");
    EXPECT_EQ(copy->group(), "g");
    EXPECT_EQ(copy->permission(), "write");
}

TEST(QelOrvaneObjectSharing, ReadsEntriesFromTheSharingString)
{
    const std::pair<std::optional<QString>, std::vector<Entry>> cases[] = {
        {"read=a,b:g;write=c", {{"a", none, "read"}, {"b", "g", "read"}, {"c", none, "write"}}},
        {"read=a; write=b", {{"a", none, "read"}, {"b", none, "write"}}},
        {" read=a", {{"a", none, "read"}}},
        {"  read=a", {{"a", none, " read"}}},
        {"read=a, b", {{"a", none, "read"}, {" b", none, "read"}}},
        {"read=", {{"", none, "read"}}},
        {"read=a,,b", {{"a", none, "read"}, {"", none, "read"}, {"b", none, "read"}}},
        {"=a", {{"a", none, ""}}},
        {"read=a;junk;", {{"a", none, "read"}}},
        {"read=a=b", {{"a=b", none, "read"}}},
        {"read=a:", {{"a", none, "read"}}},
        {"", {}},
        {std::nullopt, {}},
    };
    for (const auto& [sharing, expected] : cases) {
        const auto object = QelOrvaneObject::object();
        object->setSharing(sharing);
        EXPECT_EQ(entriesOf(object->permissions()), expected)
            << sharing.value_or("(none)").toStdString();
    }
}

TEST(QelOrvaneObjectSharing, WritesTheSharingStringFromEntries)
{
    const std::pair<QList<QelOrvaneSharingUserPtr>, std::optional<QString>> cases[] = {
        {{entry("a", none, "read"), entry("b", "g", "read")}, "read=a,b:g"},
        {{entry("a", none, "read"), entry("c", none, "write"), entry("b", "g", "read")},
         "read=a,b:g;write=c"},
        {{entry(none, none, "read")}, "read"},
        {{entry(none, none, "read"), entry("c", none, "write")}, "read;write=c"},
        {{entry("a", none, none), entry("b", none, "write")}, "write=b"},
        {{entry("a", none, none)}, std::nullopt},
        {{entry("a", "", "read")}, "read=a:"},
        {{}, std::nullopt},
    };
    for (const auto& [entries, expected] : cases) {
        const auto object = QelOrvaneObject::object();
        object->setSharing("write=old");
        object->setPermissions(entries);
        EXPECT_EQ(object->sharing(), expected);
    }
}

TEST(QelOrvaneObjectSharing, EmptyGroupReadsBackAsNoGroup)
{
    const auto object = QelOrvaneObject::object();
    object->setPermissions({entry("a", "", "read")});
    object->setSharing(object->sharing()); // same text keeps the written entries
    const auto other = QelOrvaneObject::object();
    other->setSharing(object->sharing());
    EXPECT_EQ(entriesOf(other->permissions()), std::vector<Entry>({{"a", none, "read"}}));
}

TEST(QelOrvaneObjectSharing, UnchangedEntriesKeepTheServiceText)
{
    const auto object = QelOrvaneObject::object();
    object->setSharing("read=a; write=b");
    object->setPermissions(object->permissions());
    EXPECT_EQ(object->sharing(), "read=a; write=b");

    // Copies with the same values are the same entries: nothing to write.
    QList<QelOrvaneSharingUserPtr> copies;
    for (const auto& user : object->permissions())
        copies.append(user->copy());
    object->setPermissions(copies);
    EXPECT_EQ(object->sharing(), "read=a; write=b");
}

TEST(QelOrvaneObjectSharing, EditedEntriesAreAlwaysWritten)
{
    const auto object = QelOrvaneObject::object();
    object->setSharing("read=a");

    QList<QelOrvaneSharingUserPtr> list = object->permissions();
    list.append(entry("c", none, "write"));
    object->setPermissions(list);
    EXPECT_EQ(object->sharing(), "read=a;write=c");

    // Changing a handed-out entry in place must not be mistaken for the cached state.
    list = object->permissions();
    list[0]->setPermission("write");
    EXPECT_EQ(entriesOf(object->permissions())[0], Entry("a", none, "read"));
    object->setPermissions(list);
    EXPECT_EQ(object->sharing(), "write=a,c");
}

TEST(QelOrvaneObjectSharing, SettingTheSharingTextDropsTheCacheOnlyWhenItChanges)
{
    const auto object = QelOrvaneObject::object();
    object->setSharing("read=a; write=b");
    const auto handedOut = object->permissions();
    object->setSharing("read=a; write=b");
    object->setPermissions(handedOut);
    EXPECT_EQ(object->sharing(), "read=a; write=b");

    object->setSharing("write=b; read=a");
    object->setPermissions(handedOut);
    EXPECT_EQ(object->sharing(), "read=a;write=b");

    object->setSharing(std::nullopt);
    EXPECT_TRUE(object->permissions().isEmpty());
}
