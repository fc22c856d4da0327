/*
 * Replaces WebKit's script dialogs with GTK message dialogs. The script-dialog handler builds the
 * widget and allocates one record that the response and destroy handlers share. The response
 * handler writes the choice into the page's dialog and destroys the widget; the destroy handler
 * then closes the page's dialog and frees the record. The choice must be written first, because
 * closing is what lets the page go on.
 */
#include "platform/script_dialogs.hpp"

namespace penmar::platform {
namespace {

// One dialog on screen and the page's dialog it answers. The answer is given when the dialog goes,
// whichever way it goes (a button, Escape, the window closing), so the page never waits forever.
struct ShownDialog {
    // A counted reference, taken when the dialog is built and dropped in on_destroy, so the page's
    // dialog outlives the signal that announced it.
    WebKitScriptDialog* script;
    // Null unless the dialog is a prompt; the dialog's message area owns the widget.
    GtkWidget* entry;
};

void on_response(GtkDialog* dialog, gint response, gpointer data) {
    auto* shown = static_cast<ShownDialog*>(data);
    // Escape and the window's close button arrive as other response codes, so everything but OK
    // counts as a refusal.
    const bool accepted = response == GTK_RESPONSE_OK;
    switch (webkit_script_dialog_get_dialog_type(shown->script)) {
    case WEBKIT_SCRIPT_DIALOG_CONFIRM:
    case WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM:
        webkit_script_dialog_confirm_set_confirmed(shown->script, accepted);
        break;
    case WEBKIT_SCRIPT_DIALOG_PROMPT:
        // A prompt left without OK answers null, as the page expects of a cancel.
        if (accepted) webkit_script_dialog_prompt_set_text(shown->script, gtk_entry_get_text(GTK_ENTRY(shown->entry)));
        break;
    default:
        break;
    }
    // This runs on_destroy, which deletes `shown`, so nothing may use the record afterwards.
    gtk_widget_destroy(GTK_WIDGET(dialog));
}

void on_destroy(GtkWidget*, gpointer data) {
    auto* shown = static_cast<ShownDialog*>(data);
    webkit_script_dialog_close(shown->script);
    webkit_script_dialog_unref(shown->script);
    delete shown;
}

gboolean on_script_dialog(WebKitWebView* view, WebKitScriptDialog* script, gpointer title) {
    const WebKitScriptDialogType type = webkit_script_dialog_get_dialog_type(script);
    GtkWidget* top = gtk_widget_get_toplevel(GTK_WIDGET(view));
    // The page's text is passed through "%s", so a percent sign in it is shown as written.
    GtkWidget* dialog = gtk_message_dialog_new(GTK_IS_WINDOW(top) ? GTK_WINDOW(top) : nullptr,
                                               static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                               type == WEBKIT_SCRIPT_DIALOG_ALERT ? GTK_MESSAGE_INFO : GTK_MESSAGE_QUESTION,
                                               GTK_BUTTONS_NONE, "%s", webkit_script_dialog_get_message(script));
    gtk_window_set_title(GTK_WINDOW(dialog), static_cast<const std::string*>(title)->c_str());
    if (type != WEBKIT_SCRIPT_DIALOG_ALERT) gtk_dialog_add_button(GTK_DIALOG(dialog), "_Cancel", GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), "_OK", GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);

    auto* shown = new ShownDialog{webkit_script_dialog_ref(script), nullptr};
    if (type == WEBKIT_SCRIPT_DIALOG_PROMPT) {
        shown->entry = gtk_entry_new();
        gtk_entry_set_text(GTK_ENTRY(shown->entry), webkit_script_dialog_prompt_get_default_text(script));
        gtk_entry_set_activates_default(GTK_ENTRY(shown->entry), TRUE);
        gtk_container_add(GTK_CONTAINER(gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog))), shown->entry);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(on_response), shown);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_destroy), shown);
    gtk_widget_show_all(dialog);
    // TRUE tells WebKit the dialog is handled, so it shows none of its own; the answer follows
    // from the handlers.
    return TRUE;
}

}  // namespace

void show_script_dialogs_titled(WebKitWebView* view, const std::string& title) {
    g_signal_connect(view, "script-dialog", G_CALLBACK(on_script_dialog), const_cast<std::string*>(&title));
}

}  // namespace penmar::platform
