import { createRoot } from 'react-dom/client';

import App from './shell/App';
import { applyStoredTheme } from './shell/useThemeStore';
import './styles.css';

// Every global store has been created by the imports above; the persisted
// ones have read their saved state by now.
applyStoredTheme();

// No StrictMode: its development double run of effects would list and open
// projects twice, where the frame's start-up work must run once.
createRoot(document.getElementById('root')!).render(<App />);
