#pragma once

// The platform's start-up glue around the application object, as the engine's Android glue calls it:
// once when the native library is loaded, and each time the renderer starts (the surface exists).
//
// As the library loads, before any of these calls, the glue also wires the services of the layers above
// into the seams of the layers below: the content packages into the file lookup (QfResourceOverride),
// the profile store into the preferences (QfPreferenceStore), the server client's login into the root
// scene, the network time into the trusted clock and the trusted clock into the remote events.
namespace qfglue {

// Logs the load and makes the one GameApplication (which registers the delegate factory and installs the
// system's director). Later calls do nothing.
void onLibraryLoaded();

// The first start makes the system's GL view at the surface size, installs the file utilities, copies the
// shipped certificate bundle to the writable folder and starts the application (its launch callback).
// A later start means the GL context was lost and made again: it only dispatches the engine's
// "event_renderer_recreated", so that shader programs rebuild themselves.
void onRendererStarted(int width, int height);

// The activity pauses / resumes: the application's background (foreground) callback, then the engine's
// "event_come_to_background" ("event_come_to_foreground"), on which the audio back end pauses (resumes)
// its output. They do nothing until the first renderer start has launched the application.
void onPause();
void onResume();

// Ends the application object made by onLibraryLoaded (the process is ending).
void onLibraryUnloaded();

// The bundle's name among the resources and in the writable folder.
extern const char* const kCertificateBundle;  // "ca-bundle.crt"

}  // namespace qfglue
