#pragma once

#include "support/cloud/fake_cloud_model.h"

// The template catalog of the loopback cloud server: templates/list,
// templates/<uid>/versions, templates/<uid>/version/<v>,
// templates/<uid>/delete and templates/publish. Reads list the global
// published templates and, with a token, the account's own ones (an admin
// sees drafts too). A global publication is kept as a "draft".
class FakeCloudTemplateRoutes {
public:
    explicit FakeCloudTemplateRoutes(FakeCloudModel& model) : m_model(model) {}
    std::optional<FakeCloudReply> handle(const FakeCloudRequest& request);

private:
    FakeCloudReply list(const FakeCloudRequest& request, std::optional<qint64> userId);
    FakeCloudReply publish(qint64 userId, const FakeCloudJson& body);
    bool visible(const FakeCloudModel::Template& t, std::optional<qint64> userId);
    static FakeCloudJson itemOf(const FakeCloudModel::Template& t);
    static FakeCloudJson versionOf(const FakeCloudModel::TemplateVersion& v);

    FakeCloudModel& m_model;
};
