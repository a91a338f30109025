#pragma once

#include "Router.h"
#include "ServerContext.h"

namespace zd::server {

using ContextHandler = void (*)(ServerContext&, Call&);

inline Router::Handler withContext(ServerContext& context, ContextHandler handler)
{
    return [&context, handler](Call& call) { handler(context, call); };
}

// Each area of the backend adds its endpoints here, one file per area.
void addAuthRoutes(Router& router, ServerContext& context);       // /auth/*
void addAccountRoutes(Router& router, ServerContext& context);    // /me, /owner/claim
void addWorkspaceRoutes(Router& router, ServerContext& context);  // /workspace
void addMediaRoutes(Router& router, ServerContext& context);      // /media/*
void addReleaseRoutes(Router& router, ServerContext& context);    // /releases/latest
void addAdminRoutes(Router& router, ServerContext& context);      // /admin/users*
void addCommunityRoutes(Router& router, ServerContext& context);  // /community/*, /membership, /rewards/*, ...
void addXDiscoveryRoutes(Router& router, ServerContext& context); // /discovery/x
void addStudioRoutes(Router& router);                             // /studio
void addTestHookRoutes(Router& router, ServerContext& context);   // /__test/* (only with --test-hooks)

} // namespace zd::server
