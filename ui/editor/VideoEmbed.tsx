import { parseVideoId, videoEmbedUrl } from './parseVideoId';
import { useMusicStore } from './useMusicStore';

// The player is another site's page inside our window. Its sandbox lets it run its scripts in its
// own origin (its storage and its requests to its own site) and, through `allowFullScreen`, go full
// screen; it may not navigate or reload our page, open dialogs over it, open other windows, submit
// forms or download.
const videoPlayerSandbox = 'allow-scripts allow-same-origin';

// Plays a video of the video service in its embedded player, on a loop.
export default function VideoEmbed() {
  const ytVideoId = useMusicStore((state) => state.ytVideoId);
  const ytInputUrl = useMusicStore((state) => state.ytInputUrl);
  const { setYtInputUrl, loadYtVideo, clearYt } = useMusicStore.getState();

  function load() {
    const id = parseVideoId(ytInputUrl);
    if (id !== null) loadYtVideo(id);
  }

  const embedUrl = ytVideoId === null ? null : videoEmbedUrl(ytVideoId);
  if (embedUrl !== null) {
    return (
      <div className="space-y-2 text-xs">
        <iframe
          src={embedUrl}
          width="100%"
          height={140}
          allow="autoplay; encrypted-media"
          allowFullScreen
          sandbox={videoPlayerSandbox}
          title="YouTube music player"
          className="rounded-lg border-0"
        />
        <button type="button" onClick={clearYt} className="w-full rounded-lg border border-stone-700 py-1.5 text-stone-300 hover:border-red-400 hover:text-red-400 light:hover:text-red-tone">
          Remove video
        </button>
      </div>
    );
  }

  return (
    <div className="space-y-2 text-xs">
      <input
        type="text"
        value={ytInputUrl}
        placeholder="Paste YouTube URL or video ID…"
        onChange={(event) => setYtInputUrl(event.target.value)}
        onKeyDown={(event) => {
          if (event.key === 'Enter') load();
        }}
        className="w-full rounded-lg border border-stone-700 bg-stone-800 px-2 py-1.5 text-stone-200 placeholder:text-stone-600 focus:border-amber-500 focus:outline-none"
      />
      <button
        type="button"
        disabled={ytInputUrl.trim() === ''}
        onClick={load}
        className="w-full rounded-lg bg-amber-500 light:bg-amber-tone py-1.5 font-medium text-stone-950 disabled:opacity-40"
      >
        Load video ↵
      </button>
      <p className="text-[10px] text-stone-400">
        Paste any YouTube or YouTube Music link.
        <br />
        Great for lofi beats, nature sounds, ambience.
      </p>
    </div>
  );
}
