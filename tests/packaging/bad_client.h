/* A header whose interface has grown past the list of exports. */
#define HANDOVER_API
HANDOVER_API int handover_begin(const char* app_dir, void** update);
HANDOVER_API int handover_added_in_secret(void);
