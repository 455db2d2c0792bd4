// The texts the installer, its window and the uninstaller show by themselves: identifier, manifest key, English text.
#pragma once

// Placeholders are printf conversions, filled in the order they stand: %s a text (the product name, a path),
// %d and %u a whole number, %0.2f a number with two decimals; %% is a plain percent sign. An edition's own text
// keeps the conversions of the English one, the same and in the same order.
// Used by the builder (the manifest's texts table) and portable: no Windows header.
#define PYM_EDITION_TEXTS(X)                                                                                         \
    /* The install window. */                                                                                        \
    X(WindowTitle, "window_title", "%s Setup") /* %s: the product name */                                            \
    X(CloseQuestion, "close_question", "Are you sure you want to quit Setup?")                                       \
    X(CloseCaption, "close_caption", "Confirm")                                                                      \
    X(Progress, "progress", "Installing...  (%d%%)") /* %d: percent done */                                          \
    X(FolderTooLong, "folder_too_long", "The install path is too long. Please change it!")                           \
    X(FolderInvalid, "folder_invalid", "The install path is not valid. Please change it!")                           \
    X(BackupFolderInvalid, "backup_folder_invalid", "The backup path is not valid. Please change it!")               \
    X(ErrorCaption, "error_caption", "Error") /* the three path boxes */                                             \
    X(DiskSpace, "disk_space", "Not enough free disk space: Setup needs %0.2fMB to complete the installation!")      \
    X(NoticeCaption, "notice_caption", "Notice")                         /* disk space, uninstall runs, in use */    \
    X(PartnerLabel, "partner_label", " (Partner Edition)")               /* after the complete page's title */       \
    X(PartnerBackground, "partner_background", "Image/BkViewInitLY.png") /* skin image of a partner edition */       \
    /* The installer before its window. */                                                                           \
    X(DamagedInstaller, "damaged_installer", "The installer is damaged. Please download it again!")                  \
    X(DamagedCaption, "damaged_caption", "%s - Setup") /* %s: the product name */                                    \
    X(UninstallRunning, "uninstall_running",                                                                         \
      "The product is being uninstalled. Please install it again after the uninstall has finished.")                 \
    /* Both programs' script engine. */                                                                              \
    X(ScriptErrorCaption, "script_error_caption", ":-( Sorry, an error occurred while running the script")           \
    X(ScriptErrorFooter, "script_error_footer",                                                                      \
      "Please report the error above to us so that we can improve the product!")                                     \
    X(FileInUse, "file_in_use",                                                                                      \
      "Cannot delete \"%s\"; it may be in use. Close the program using it and click Retry, or click Ignore and "     \
      "delete it by hand after the uninstall!") /* %s: the file */                                                   \
    /* The uninstaller. */                                                                                           \
    X(UninstallerCaption, "uninstaller_caption", "Uninstall")                        /* its error boxes */           \
    X(CannotContinue, "cannot_continue", "\r\n\r\nThe uninstaller cannot continue.") /* after an error box's text */ \
    X(MissingFile, "missing_file", "A file the uninstaller needs is missing:\r\n%s") /* %s: the file */              \
    X(NoTempFolder, "no_temp_folder", "Cannot create a temporary folder.")                                           \
    X(CannotStart, "cannot_start", "Cannot start the uninstaller (error %u).") /* %u: the system's error code */     \
    X(DamagedData, "damaged_data", "The uninstall data is damaged and cannot be read:\r\n%s") /* %s: the file */     \
    X(InstallerRunning, "installer_running",                                                                         \
      "The product's installer is running. Please uninstall after the installation has finished.")                   \
    X(NoInstallFolder, "no_install_folder", "The install folder cannot be found:\r\n%s") /* %s: the folder */        \
    X(NotInstallFolder, "not_install_folder", "This folder is not the product's install folder:\r\n%s")              \
    X(UninstallCaption, "uninstall_caption", "%s Uninstall") /* %s: the product name */                              \
    X(UninstallQuestion, "uninstall_question",                                                                       \
      "Are you sure you want to completely remove %s and all of its components?")                                    \
    X(UserDataQuestion, "user_data_question",                                                                        \
      "Also delete the user data of %s (settings, cache and downloaded content)?")                                   \
    X(UninstallDone, "uninstall_done", "%s has been removed from your computer.")                                    \
    X(UnknownArgument, "unknown_argument", "Unrecognized argument: %s") /* %s: the argument */                       \
    X(UninstallerRunning, "uninstaller_running", "The uninstaller is already running.")                              \
    /* The uninstaller's feedback dialog. */                                                                         \
    X(FeedbackTitle, "feedback_title", "%s Uninstall Feedback") /* %s: the product name */                           \
    X(FeedbackPrompt, "feedback_prompt",                                                                             \
      "Thank you for using %s! Please tell us why you are uninstalling it, to help us improve:")                     \
    X(FeedbackReason1, "feedback_reason1", "It does not do what I need")                                             \
    X(FeedbackReason2, "feedback_reason2", "It uses too many computer resources")                                    \
    X(FeedbackReason3, "feedback_reason3", "It often goes wrong")                                                    \
    X(FeedbackReason4, "feedback_reason4", "Too many pop-ups or interruptions")                                      \
    X(FeedbackReason5, "feedback_reason5", "I found better software")                                                \
    X(FeedbackReason6, "feedback_reason6", "Other reasons")                                                          \
    X(FeedbackSuggestion, "feedback_suggestion", "Your suggestions:")                                                \
    X(FeedbackContact, "feedback_contact", "Contact (phone or e-mail, optional):")                                   \
    X(FeedbackSubmit, "feedback_submit", "Submit")                                                                   \
    X(FeedbackSkip, "feedback_skip", "Skip")                                                                         \
    /* The uninstall window (a skin with uninstall views). */                                                        \
    X(UninstallButton, "uninstall_button", "Uninstall")                                                              \
    X(CancelButton, "cancel_button", "Cancel")                                                                       \
    X(RemoveUserData, "remove_user_data", "Also delete my user data (settings, cache and downloaded content)")       \
    X(UninstallingTitle, "uninstalling_title", "Removing %s, please wait...")   /* %s: the product name */           \
    X(UninstallProgress, "uninstall_progress", "Uninstalling...  (%d%%)")       /* %d: percent done */               \
    X(FeedbackServiceNumber, "feedback_service_number", "Customer service: %s") /* %s: the service number */         \
    X(FeedbackContactUs, "feedback_contact_us", "Contact us")                   /* link to the service group */      \
    X(FeedbackOnline, "feedback_online", "More suggestions online")             /* link to the feedback page */      \
    X(UninstallDoneTitle, "uninstall_done_title", "Uninstall complete")                                              \
    X(AwardLink, "award_link", "Tell us more and win a reward") /* link on the done view */                          \
    X(FinishButton, "finish_button", "Finish")

namespace pym {

#define PYM_EDITION_TEXT_ID(id, key, english) id,
enum class EditionText { PYM_EDITION_TEXTS(PYM_EDITION_TEXT_ID) Count };
#undef PYM_EDITION_TEXT_ID

struct EditionTextInfo {
    const char* key;      // in the manifest's texts table
    const char* english;  // the default, UTF-8
};

#define PYM_EDITION_TEXT_INFO(id, key, english) {key, english},
inline constexpr EditionTextInfo kEditionTexts[] = {PYM_EDITION_TEXTS(PYM_EDITION_TEXT_INFO)};
#undef PYM_EDITION_TEXT_INFO

static_assert(sizeof(kEditionTexts) / sizeof(kEditionTexts[0]) == static_cast<int>(EditionText::Count));

}  // namespace pym
