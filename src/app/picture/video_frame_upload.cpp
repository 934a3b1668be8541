/*
 * Moves decoded frames into a UI texture and publishes the matching reference sound.
 * UploadShownVideoFrame runs repeatedly and does real work only when a frame is dirty or the size
 * has changed; the other two functions follow a load or an unload.
 */
#include "app/picture/video_frame_upload.h"

#include <mutex>

#include "app/state/app_state.h"
#include "app/state/globals.h"
#include "picture/video/reference_audio.h"
#include "picture/video/video_reference.h"

namespace {

// The texture of the shown picture and the frame size it was made for.
TextureId frameTexture = 0;
int frameTextureWidth = 0;
int frameTextureHeight = 0;

// Zeroing the size makes the next shown picture count as a size change, which forces a fresh
// upload.
void ReleaseFrameTexture() {
    if (frameTexture && gApp.releaseUiTexture) gApp.releaseUiTexture(frameTexture);
    frameTexture = 0;
    frameTextureWidth = 0;
    frameTextureHeight = 0;
}

}  // namespace

void UploadShownVideoFrame() {
    CollectRetiredReferenceAudio();
    if (!shownVideo.loaded || !shownVideo.decoder) {
        ReleaseFrameTexture();
        shownVideo.texture = 0;
        return;
    }
    VideoDecoder& decoder = *shownVideo.decoder;
    // Held through the upload so that the pixel buffer and its dirty mark cannot change meanwhile.
    std::lock_guard<std::mutex> lock(decoder.mutex);
    if (frameTextureWidth != shownVideo.width || frameTextureHeight != shownVideo.height) {
        ReleaseFrameTexture();
        // The texture is gone, so the current frame must be uploaded again even if it was uploaded
        // before.
        decoder.frameDirty = true;
    }
    if (decoder.frameDirty && gApp.uploadVideoFrame &&
        decoder.rgba.size() == RgbaFrameBytes(shownVideo.width, shownVideo.height)) {
        const TextureId texture =
            gApp.uploadVideoFrame(frameTexture, decoder.rgba.data(), shownVideo.width, shownVideo.height);
        // A failed upload leaves the frame dirty, and the next call tries again.
        if (texture) {
            frameTexture = texture;
            frameTextureWidth = shownVideo.width;
            frameTextureHeight = shownVideo.height;
            decoder.frameDirty = false;
        }
    }
    shownVideo.texture = frameTexture;
}

void ShowLoadedVideo() {
    PublishReferenceAudio(shownVideo.refAudio, shownVideo.videoStartTime);
    SetReferenceAudioGain(gEngine.refMute.load() ? 0.0f : gEngine.refGain.load());
}

void UnloadShownVideo() {
    UnloadVideo(shownVideo);
    PublishReferenceAudio(nullptr, shownVideo.videoStartTime);
    ReleaseFrameTexture();
}
