/* The playback engine's C interface. Ports 0..511 each hold one file; every call returns
 * quickly and may be made from any thread. Results other than QN_PLAY_OpenFile and
 * QN_PLAY_GetPlayPos are nonzero for success; calls on a port that is not open return 0. */
#ifndef QNPLAY_H
#define QNPLAY_H

#ifdef __cplusplus
extern "C" {
#endif

/* A render target: a qn::RenderTarget* (qnplay_target.h) passed through C. */
typedef struct QnRenderTarget* QN_WINDOW;

/* Sent to the render target's window once per file, when its last picture has been shown. */
#define QN_WM_VIDEOEND 0x70C

int   QN_PLAY_OpenFile(int port, const char* path);   /* > 0: open on that port */
int   QN_PLAY_Play(int port, QN_WINDOW window);       /* null window: play without a picture */
int   QN_PLAY_Pause(int port);
int   QN_PLAY_Stop(int port);
int   QN_PLAY_CloseFile(int port);
int   QN_PLAY_OpenSound(int port);
int   QN_PLAY_CloseSound(int port);
int   QN_PLAY_Slow(int port);
int   QN_PLAY_Fast(int port);
int   QN_PLAY_SetVolume(int port, int volume);        /* 0..65535 */
int   QN_PLAY_SetPlayPos(int port, float fraction);   /* 0.0..1.0 */
float QN_PLAY_GetPlayPos(int port);
int   QN_PLAY_SnapShot(int port, const char* path);

#ifdef __cplusplus
}
#endif

#endif
