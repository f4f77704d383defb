// Whether a web view follows a navigation, and what becomes of addresses it cannot show.
#include "shell/gtk/backend.hpp"

#include "shell/gtk/scheme_handoff.hpp"
#include "shell/origin.hpp"

namespace shell {

gboolean GtkBackend::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                      WebKitPolicyDecisionType type, gpointer data) {
  auto* rec = static_cast<WindowRec*>(data);
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !rec->on_navigation)
    return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // An address the parser refuses is one the policy cannot judge: it never loads.
  auto url = parse_url(uri ? uri : "");
  // The engine cannot follow a server's redirect into the bundle's scheme: it would end on a
  // blank page without a bridge. Such a redirect is refused.
  bool into_bundle = url && url->scheme == kAppScheme && webkit_navigation_action_is_redirect(action);
  NavigationFacts facts{webkit_navigation_action_is_user_gesture(action) != FALSE, rec->presses.count};
  if (!url || into_bundle || !rec->on_navigation(*url, facts, rec->launches)) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  // What the engine cannot show never replaces the page.
  switch (scheme_handoff(url->scheme)) {
    case SchemeHandoff::show:
      return FALSE;
    case SchemeHandoff::system:
      if (rec->launches.admit(url->text, facts))
        system::open_url(url->text, [](Result<void>) {});
      break;
    case SchemeHandoff::drop:
      break;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

}  // namespace shell
