import { createRoot } from 'react-dom/client';

import { setBackupStorage } from './editor/cloudBackup';
import App from './shell/App';
import { hostedClient } from './shell/hostedClient';
import { applyStoredTheme } from './shell/useThemeStore';
import './styles.css';

// Every global store has been created by the imports above; the persisted
// ones have read their saved state by now.
applyStoredTheme();

// Saved chapters of a signed-in writer are backed up through the page's one hosted-service client.
setBackupStorage(hostedClient.storage);

// No StrictMode: its development double run of effects would list and open
// projects twice, where the frame's start-up work must run once.
createRoot(document.getElementById('root')!).render(<App />);
