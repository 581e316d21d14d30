// Shared between the host's units: the list of live hosts.
#pragma once

#include <vector>

namespace web {

class CHTMLWindow;
void AddHost(CHTMLWindow* host);
void RemoveHost(CHTMLWindow* host);
std::vector<CHTMLWindow*> LiveHosts();

}  // namespace web
