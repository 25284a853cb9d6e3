/*
 * Declares how a ServiceCall becomes a ServiceReply: handle() is the way in, and the private
 * methods split the work by how far the path reaches, to an account, a container or an object. The
 * narrower the level, the more names its method takes, and the owner's account is passed apart
 * from the caller because the two may differ. The handler holds its store by reference, so the
 * store must outlive it. The serving fault is shared through a member that holds for one handle()
 * call, so helpers relying on it belong inside that call.
 */
#pragma once

// Serves one parsed request against the store: the whole storage REST API of the loopback
// service (authentication, accounts, containers, objects, blocks, sharing, catalog, login).

#include "ServiceModel.h"
#include "ServiceStore.h"

#include <string>

class ServiceHandler
{
public:
    explicit ServiceHandler(ServiceStore& store) : m_store(store) {}

    // Locks the store while it works; serving (when given) changes how the request is served.
    ServiceReply handle(const ServiceCall& call, const ServiceFault* serving = nullptr);
    // Gzips a listing reply when the request accepts it.
    static void compressIfAsked(const ServiceCall& call, ServiceReply& reply);

private:
    // A request path taken apart. An absent container or object differs from an empty name, which
    // is why these two are optional while the account is a plain string.
    struct Target
    {
        std::string account;
        std::optional<std::string> container;
        std::optional<std::string> object;
    };

    ServiceReply route(const ServiceCall& call);
    ServiceReply authenticationUrl(const ServiceCall& call, const ServiceAccount* caller);
    ServiceReply userCatalog(const ServiceCall& call);
    ServiceReply login(const ServiceCall& call);
    ServiceReply publicObject(const ServiceCall& call);

    ServiceReply accountLevel(const ServiceCall& call, const std::string& caller,
                              ServiceAccount& owner);
    ServiceReply containerLevel(const ServiceCall& call, const std::string& caller,
                                ServiceAccount& owner, const std::string& containerName);
    ServiceReply objectLevel(const ServiceCall& call, const std::string& caller,
                             ServiceAccount& owner, const std::string& containerName,
                             const std::string& objectName);

    // The listing and reading methods take the owner as const, while those that write, copy or
    // update need it mutable, since a change also moves the account's modification time.
    ServiceReply listContainers(const ServiceCall& call, const std::string& caller,
                                const ServiceAccount& owner);
    ServiceReply listObjects(const ServiceCall& call, const std::string& caller,
                             const ServiceAccount& owner, const ServiceContainer& container);
    ServiceReply readObject(const ServiceCall& call, const std::string& caller,
                            const ServiceAccount& owner, const ServiceContainer& container,
                            const std::string& objectName);
    ServiceReply writeObject(const ServiceCall& call, const std::string& caller,
                             ServiceAccount& owner, ServiceContainer& container,
                             const std::string& objectName);
    // The source comes as an account and names already taken apart, the destination as an account
    // name and a path still in one piece. One method covers copy and move, told apart by the last
    // flag.
    ServiceReply copyObject(const ServiceCall& call, const std::string& caller,
                            ServiceAccount& sourceOwner, const std::string& sourceContainer,
                            const std::string& sourceObject, const std::string& destinationAccount,
                            const std::string& destinationPath, bool move);
    ServiceReply updateObject(const ServiceCall& call, const std::string& caller,
                              ServiceAccount& owner, ServiceContainer& container,
                              const std::string& objectName);

    void addAccountHeaders(ServiceReply& reply, const ServiceAccount& account,
                           const ServiceCall& call) const;
    void addContainerHeaders(ServiceReply& reply, const ServiceContainer& container,
                             const ServiceCall& call) const;
    void addObjectHeaders(ServiceReply& reply, const ServiceObject& object,
                          const ServiceAccount& owner, const ServiceContainer& container,
                          const std::string& caller) const;
    // The x_object_hash a listing gives the object, as the serving fault has it (none: left
    // out).
    std::optional<std::string> listedObjectHash(const ServiceObject& object) const;
    bool sharesAnything(const ServiceAccount& owner, const std::string& caller) const;
    bool containerWritable(const ServiceAccount& owner, const ServiceContainer& container,
                           const std::string& caller) const;
    bool containerVisible(const ServiceAccount& owner, const ServiceContainer& container,
                          const std::string& caller, bool sharedOnly) const;

    ServiceStore& m_store;
    // Not owned: the fault passed to handle() must live until that call returns.
    const ServiceFault* m_serving = nullptr; // during handle(), under the store lock
};
